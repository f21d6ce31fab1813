#pragma once
// Storage behind one interface, two backends (SQLite, PostgreSQL). Methods throw StoreError on a
// backend failure; the HTTP layer turns that into a reply text and a logged error.
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "login_limit.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::server {

class PutOffWork;

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Account {
    std::int64_t id = 0;
    std::string email;
    std::string password_digest;
    std::string platform;
    std::string team_name;
    int flag = 0;
    std::string player_names;  // five items joined by ","
    std::string player_icons;
    std::string player_stats;
    std::string player_exp;
    int gems = 0;
    double energy = 0;
    double gold = 0;
    int fans = 0;
    int team_rank = 0;
    int tournament_level = 0;
};

// What updateaccount may change; the e-mail, password and team name stay.
struct AccountUpdate {
    std::string player_names;
    std::string player_icons;
    std::string player_stats;
    std::string player_exp;
    int gems = 0;
    double energy = 0;
    double gold = 0;
    int fans = 0;
    int team_rank = 0;
    int tournament_level = 0;
};

struct Team {
    std::int64_t id = 0;
    std::string name;
    int flag = 0;
    bool is_ai = false;
    int rank = 0;
    int games = 0;
    std::array<std::string, 5> players;
    std::string others;
    std::optional<std::int64_t> account_id;
};

enum class CreateResult { created, email_taken, name_taken };

class Store {
  public:
    virtual ~Store() = default;

    // Accounts. E-mail addresses match whatever the case of their ASCII letters (email_key).
    virtual std::optional<Account> account_by_email(const std::string& email) = 0;
    virtual CreateResult create_account(const Account& account) = 0;
    // The achievements whose reward the account has been paid ("1,5"; "" for none). add_claimed
    // keeps every number it was ever given: a claim is never undone.
    virtual std::string claimed(std::int64_t account_id) = 0;
    virtual void add_claimed(std::int64_t account_id, const std::string& claimed) = 0;
    // Taken by an account's team or by a ladder team.
    virtual bool team_name_taken(const std::string& name) = 0;

    // Sessions, keyed by a digest of the token (the token itself is never stored).
    virtual void create_session(const std::string& token_digest, std::int64_t account_id,
                                std::int64_t expires_at, std::int64_t now) = 0;
    // The account of a live session, read in one statement (every upload asks this first).
    virtual std::optional<Account> account_by_session(const std::string& token_digest, std::int64_t now) = 0;

    // The account upload in one statement, for a live session whose account's team is
    // `team_name`; false (and nothing written) for any other session.
    virtual bool update_account_for_session(const std::string& token_digest, std::int64_t now,
                                            const std::string& team_name, const AccountUpdate& update) = 0;
    // The same upload queued for a later group write (put_off_work), so no request thread waits
    // for its commit: `done` is called once, by the thread that wrote it, after the commit that
    // wrote it (whether it changed a row), or with the error that failed it. Only where
    // writes_uploads_later().
    using UploadDone = std::function<void(bool changed, std::exception_ptr error)>;
    virtual bool writes_uploads_later() const { return false; }
    // By value, as a queue keeps them; where nothing is queued the upload is written at once.
    // NOLINTBEGIN(performance-unnecessary-value-param)
    virtual void submit_account_update(std::string token_digest, std::int64_t now, std::string team_name,
                                       AccountUpdate update, UploadDone done) {
        // NOLINTEND(performance-unnecessary-value-param)
        bool changed = false;
        try {
            changed = update_account_for_session(token_digest, now, team_name, update);
        } catch (...) {
            done(false, std::current_exception());
            return;
        }
        done(changed, nullptr);
    }
    // The writes this store puts off while the front's workers are busy (waiting.hpp), for the
    // front to start; null when it puts nothing off.
    virtual PutOffWork* put_off_work() { return nullptr; }
    // Log-in attempts per account and source address, kept in the store so that several servers
    // on one database share the count. Counts one attempt under `limit` in one transaction: 0 when
    // it may go ahead, else the seconds it must wait.
    virtual std::int64_t take_login_attempt(std::int64_t account_id, const std::string& source,
                                            std::int64_t now, const LoginLimit& limit) = 0;
    // After a right password: that address starts afresh at that account.
    virtual void clear_login_attempts(std::int64_t account_id, const std::string& source) = 0;
    // Accounts whose e-mail address matched an older account's once case was ignored; they are
    // kept but cannot log in until an operator gives them another address.
    virtual std::vector<Account> accounts_without_email_key() = 0;

    // Ladder teams.
    virtual std::optional<Team> team_by_name(const std::string& name) = 0;
    // False when the name is taken (by a ladder team or another account's team).
    virtual bool add_team(Team& team) = 0;
    // Several teams in one transaction (seeding); names already taken are skipped.
    virtual void add_teams(std::vector<Team>& teams) = 0;
    virtual bool set_rank_games(std::int64_t team_id, int rank, int games) = 0;
    virtual bool set_games(std::int64_t team_id, int games) = 0;
    // Every team as the lists carry it, highest rank first, ties by id (positions left 0).
    virtual std::vector<wire::TeamRecord> ladder() = 0;
    // True when every write reaches the store through this process (a SQLite file), so an
    // unchanged ladder need not be read again.
    virtual bool exclusive() const = 0;
    virtual std::int64_t team_count() = 0;
    virtual std::int64_t account_count() = 0;
};

// Opens (and creates or migrates) the store named by a --db setting. Throws StoreError with a
// message naming the file or server when it cannot.
std::unique_ptr<Store> open_store(const std::string& db);

std::unique_ptr<Store> open_sqlite_store(const std::string& path);
std::unique_ptr<Store> open_postgres_store(const std::string& url);

// Version 2: e-mail addresses matched without regard to case (email_key), log-in attempts per
// account and source address, no served-opponent table.
inline constexpr int kSchemaVersion = 2;

// The form of an e-mail address that lookups compare: ASCII letters in lower case (other bytes
// as they are, so both backends fold alike whatever their locale).
inline std::string email_key(std::string email) {
    for (char& c : email) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return email;
}

}  // namespace velkarn::server
