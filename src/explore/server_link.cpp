/*
 * Posts forms to the server with libcurl, reads an account out of the reply, and runs the server
 * as a child process. start() keeps a Process in proc_ only after the child has printed its
 * listening line, so proc_ being set means the server came up and has not been collected yet.
 * stop(), crash() and ended_by_itself() each reap the child and clear proc_, after which start()
 * can run again. The port and the run counter outlive the single runs.
 */
#include "server_link.hpp"

#include <curl/curl.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "velkarn/wire/endpoints.hpp"
#include "velkarn/wire/team_list.hpp"

namespace velkarn::explore {

namespace {

// Curl may call this several times for one reply, so it appends; returning fewer bytes than it was
// given would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

}  // namespace

Reply http_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields) {
    Reply r;
    CURL* c = curl_easy_init();
    if (!c) return r;
    std::string body;
    for (const auto& [k, v] : fields) {
        char* ek = curl_easy_escape(c, k.c_str(), static_cast<int>(k.size()));
        char* ev = curl_easy_escape(c, v.c_str(), static_cast<int>(v.size()));
        body += (body.empty() ? "" : "&") + std::string(ek) + "=" + ev;
        curl_free(ek);
        curl_free(ev);
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    // Curl keeps this pointer without copying the text, so body has to live until the transfer is
    // over.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // On a failed transfer the status keeps its 0, which server_account() reads as no answer.
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(c);
    return r;
}

std::optional<ServerAccount> server_account(const std::string& server_url, const std::string& email,
                                            const std::string& password, bool& answered) {
    const Reply r = http_post(server_url + wire::endpoints::kCheckAccount.path,
                              {{"emailPost", email}, {"passwordPost", password}});
    answered = r.status != 0;
    const auto f = wire::split(r.body, ';');
    // Fields up to f[12] are read below, hence at least 13; the token is a fourteenth that may be
    // absent.
    if (r.status != 200 || f.size() < 13) return std::nullopt;
    ServerAccount a;
    try {
        for (const auto& e : wire::split(f[6], ',')) a.exps.push_back(std::stoi(e));
        a.gems = std::stoi(f[7]);
        a.gold = std::stod(f[8]);
        a.fans = std::stoi(f[10]);
        a.rank = std::stoi(f[11]);
        a.tournament_level = std::stoi(f[12]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (f.size() > 13) a.token = f[13];
    return a;
}

ServerProcess::ServerProcess(std::string bin, std::string db, std::filesystem::path dir)
    : bin_(std::move(bin)), db_(std::move(db)), dir_(std::move(dir)) {}

ServerProcess::~ServerProcess() {
    stop();
}

bool ServerProcess::start(std::string& error) {
    if (proc_) return true;
    ++runs_;
    // Port 0 lets the system pick a free port on the first start. The port read back below is
    // kept, so later starts listen on the same one.
    const std::string listen = port_ ? "127.0.0.1:" + std::to_string(port_) : "127.0.0.1:0";
    const auto err = dir_ / ("server" + std::to_string(runs_) + ".err");
    auto p = std::make_unique<Process>(
        std::vector<std::string>{bin_, "--listen", listen, "--db", db_, "--seed-ladder", "40"}, err);
    const auto line = p->read_line(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    const std::string prefix = "listening ";
    if (!line || line->rfind(prefix, 0) != 0) {
        p->signal(SIGKILL);
        error = "velkarn-server did not start (exit " + std::to_string(p->wait()) + "): " + p->err();
        return false;
    }
    url_ = line->substr(prefix.size());
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    proc_ = std::move(p);
    return true;
}

void ServerProcess::stop() {
    if (!proc_) return;
    proc_->signal(SIGTERM);
    // Gives the server a minute to finish after SIGTERM before it is killed.
    if (!proc_->wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        proc_->signal(SIGKILL);
    proc_->wait();
    proc_.reset();
}

void ServerProcess::crash() {
    if (!proc_) return;
    proc_->signal(SIGKILL);
    proc_->wait();
    proc_.reset();
}

std::optional<int> ServerProcess::ended_by_itself() {
    if (!proc_ || proc_->running()) return std::nullopt;
    const int code = proc_->wait();
    proc_.reset();
    return code;
}

std::string ServerProcess::logs() const {
    std::string all;
    // Runs count from 1, and a start that failed has used up a number too, so its log is included.
    for (int i = 1; i <= runs_; ++i) {
        std::ifstream in(dir_ / ("server" + std::to_string(i) + ".err"), std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        all += ss.str();
    }
    return all;
}

}  // namespace velkarn::explore
