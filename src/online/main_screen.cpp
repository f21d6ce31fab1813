/*
 * Confirms an upload only when the transport succeeded and the whole reply matches exactly.
 */
#include "velkarn/online/main_screen.hpp"

namespace velkarn::online {

bool upload_confirmed(bool transport_ok, const std::string& reply, std::string_view confirmation) {
    return transport_ok && reply == confirmation;
}

}  // namespace velkarn::online
