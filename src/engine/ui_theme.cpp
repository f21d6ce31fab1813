/*
 * Reads the UI theme from a flat JSON object of colours, radii and font settings, and finds theme
 * colours by name. Two tables tie JSON keys to UiTheme members, and the reader and role() share
 * the colour table. ui_theme() loads the theme from the assets folder on its first call and hands
 * out that same object from then on.
 */
#include "velkarn/engine/ui_theme.hpp"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "velkarn/engine/assets.hpp"

namespace vk {

namespace {

// The member pointer is not bound to one theme: role() reads the field from its own object, and
// the loader writes it into the copy it is filling. A new colour needs a row in kColors before a
// theme can set it or a layout can name it.
struct NamedColor {
    const char* name;
    Color UiTheme::*field;
};

// The theme file's colour keys: one table for the reader and for layout files' role names.
constexpr NamedColor kColors[] = {
    {"panel", &UiTheme::panel},
    {"row", &UiTheme::row},
    {"card", &UiTheme::card},
    {"dialog", &UiTheme::dialog},
    {"dimmer", &UiTheme::dimmer},
    {"button", &UiTheme::button},
    {"danger", &UiTheme::danger},
    {"highlight", &UiTheme::highlight},
    {"text", &UiTheme::text},
    {"muted_text", &UiTheme::muted_text},
    {"line", &UiTheme::line},
    {"bar_back", &UiTheme::bar_back},
    {"progress", &UiTheme::progress},
    {"badge", &UiTheme::badge},
    {"note", &UiTheme::note},
    {"pointer", &UiTheme::pointer},
    {"faded", &UiTheme::faded},
    {"stripe", &UiTheme::stripe},
    {"window", &UiTheme::window},
    {"backdrop", &UiTheme::backdrop},
    {"menu_button", &UiTheme::menu_button},
    {"inset", &UiTheme::inset},
    {"bar", &UiTheme::bar},
    {"well", &UiTheme::well},
    {"ground", &UiTheme::ground},
    {"experience", &UiTheme::experience},
    {"dark_text", &UiTheme::dark_text},
    {"screen_top", &UiTheme::screen_top},
    {"screen_bottom", &UiTheme::screen_bottom},
    {"plain_panel", &UiTheme::plain_panel},
    {"panel_edge", &UiTheme::panel_edge},
    {"action", &UiTheme::action},
    {"disabled", &UiTheme::disabled},
    {"shadow", &UiTheme::shadow},
    {"field", &UiTheme::field},
    {"field_text", &UiTheme::field_text},
    {"placeholder", &UiTheme::placeholder},
    {"focus", &UiTheme::focus},
    {"modal_dim", &UiTheme::modal_dim},
};

struct NamedNumber {
    const char* name;
    float UiTheme::*field;
};

constexpr NamedNumber kNumbers[] = {
    {"panel_radius", &UiTheme::panel_radius},
    {"button_radius", &UiTheme::button_radius},
    {"field_radius", &UiTheme::field_radius},
};

}  // namespace

// The pointer leads into this theme, so it is valid only as long as the theme is. Names must match
// exactly, case included; null means there is no such role.
const Color* UiTheme::role(std::string_view name) const {
    for (const auto& c : kColors)
        if (name == c.name) return &(this->*c.field);
    return nullptr;
}

std::optional<Color> parse_color(const std::string& hex) {
    // Seven characters are # and three pairs of digits, nine add a pair for alpha. Short forms
    // such as #fff are refused.
    if ((hex.size() != 7 && hex.size() != 9) || hex[0] != '#') return std::nullopt;
    // Alpha starts at 1, so a colour without the fourth pair is opaque.
    float c[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i * 2 + 1 < hex.size(); ++i) {
        unsigned v = 0;
        for (std::size_t k = 1 + i * 2; k < 3 + i * 2; ++k) {
            const char ch = hex[k];
            unsigned d;
            if (ch >= '0' && ch <= '9')
                d = static_cast<unsigned>(ch - '0');
            else if (ch >= 'a' && ch <= 'f')
                d = static_cast<unsigned>(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F')
                d = static_cast<unsigned>(ch - 'A' + 10);
            else
                return std::nullopt;
            // The first digit of a pair weighs 16: "80" gives 8 * 16 + 0 = 128, and 128 / 255 is
            // about 0.5.
            v = v * 16 + d;
        }
        c[i] = static_cast<float>(v) / 255.f;
    }
    return Color{c[0], c[1], c[2], c[3]};
}

bool load_ui_theme(const nlohmann::json& j, UiTheme& out, std::string& error) {
    if (!j.is_object()) {
        error = "the theme must be a JSON object";
        return false;
    }
    // Work goes on in a copy that starts from the caller's values: keys absent from the JSON keep
    // them, and a fault part way through leaves out untouched.
    UiTheme t = out;
    for (const auto& [key, value] : j.items()) {
        if (!key.empty() && key[0] == '_') continue;  // a note for the reader
        bool known = false;
        for (const auto& c : kColors)
            if (key == c.name) {
                known = true;
                // Only hex colours count here; a role name as the value is an error, unlike in
                // layout files.
                const auto col = value.is_string() ? parse_color(value.get<std::string>()) : std::nullopt;
                if (!col) {
                    error = "\"" + key + "\" is not a colour like #rrggbb or #rrggbbaa";
                    return false;
                }
                t.*c.field = *col;
            }
        for (const auto& n : kNumbers)
            if (key == n.name) {
                known = true;
                // The type is tested first because get<float>() throws on a value that is not a
                // number.
                if (!value.is_number() || value.get<float>() < 0) {
                    error = "\"" + key + "\" must be a number, 0 or more";
                    return false;
                }
                t.*n.field = value.get<float>();
            }
        if (key == "font" || key == "bold_font") {
            known = true;
            if (!value.is_string() || value.get<std::string>().empty()) {
                error = "\"" + key + "\" must name a font file";
                return false;
            }
            (key == "font" ? t.font : t.bold_font) = value.get<std::string>();
        }
        if (key == "font_dirs") {
            known = true;
            // The list in the JSON replaces the earlier folders instead of adding to them.
            t.font_dirs.clear();
            // A value that is no list is swapped for a list holding one null, which fails the
            // string test, so both mistakes end in the same message. An empty list passes and
            // leaves no folders.
            for (const auto& d : value.is_array() ? value : nlohmann::json::array({nullptr})) {
                if (!d.is_string()) {
                    error = "\"font_dirs\" must be a list of folders";
                    return false;
                }
                t.font_dirs.push_back(d.get<std::string>());
            }
        }
        if (key == "font_sizes") {
            known = true;
            t.font_sizes.clear();
            // The same null trick, but here an empty list is refused too, so a theme that sets
            // sizes has at least one.
            for (const auto& s :
                 value.is_array() && !value.empty() ? value : nlohmann::json::array({nullptr})) {
                if (!s.is_number() || s.get<float>() < 6) {
                    error = "\"font_sizes\" must be a list of pixel sizes of 6 or more";
                    return false;
                }
                t.font_sizes.push_back(s.get<float>());
            }
        }
        // Unknown keys are errors, so a misspelt "pannel" is reported instead of being silently
        // ignored.
        if (!known) {
            error = "\"" + key + "\" is not a theme key";
            return false;
        }
    }
    out = std::move(t);
    return true;
}

bool load_ui_theme(const std::string& path, UiTheme& out, std::string& error) {
    nlohmann::json j;
    if (!read_json_file(path, j, error)) return false;
    if (!load_ui_theme(j, out, error)) {
        // Only faults in the content get the path added here; an error from read_json_file() is
        // passed on as it came.
        error = path + ": " + error;
        return false;
    }
    return true;
}

const UiTheme& ui_theme() {
    // Initialised once, even if several threads call at the same time, so later changes to the
    // file are not seen while the program runs. If loading fails, t still holds the defaults of
    // UiTheme.
    static const UiTheme theme = [] {
        UiTheme t;
        std::string error;
        if (!load_ui_theme(assets_dir() + "/ui/theme.json", t, error))
            spdlog::warn("ui: {}; the built-in theme is used", error);
        return t;
    }();
    return theme;
}

}  // namespace vk
