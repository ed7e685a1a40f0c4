/*
 * Uploads, measures and deletes files over FTP through libcurl, with one easy handle per session.
 * A session holds its current folder only as a list of names and builds a full URL from it for
 * each request, so moving up needs no traffic. Every request goes through perform, which sets the
 * common options, lets the caller add its own and runs the transfer. A link failure marks the
 * session broken, and from then on its requests fail at once. The caller's abort flag is read
 * before and during requests, so it must outlive the session.
 */
#include "ftp/ftp_client.h"

#include "quelt/platform/loopback_guard.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace quelt::logger {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    // libcurl's global setup has to precede other use of it. The flag lets it run once even if
    // several threads create clients.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isLoopbackSocketAddress(const curl_sockaddr& address) {
    if (address.family == AF_INET) {
        sockaddr_in in{};
        // The copy is bounded by both sizes, so a short address cannot cause a read past its end;
        // the rest stays zero.
        std::memcpy(&in, &address.addr, std::min<std::size_t>(sizeof in, address.addrlen));
        // In host order the first octet is on top: 0x7F000001 splits into 127, 0, 0, 1.
        const std::uint32_t a = ntohl(in.sin_addr.s_addr);
        return quelt::platform::isLoopbackAddress({static_cast<std::uint8_t>(a >> 24),
                                                   static_cast<std::uint8_t>(a >> 16),
                                                   static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)});
    }
    if (address.family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &address.addr, std::min<std::size_t>(sizeof in6, address.addrlen));
        // An IPv4 address mapped into IPv6 has its octets in bytes 12 to 15, so 127 in byte 12
        // means IPv4 loopback.
        return IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr) ||
               (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127);
    }
    // Any other address family counts as outside, so it is refused while the guard is on.
    return false;
}

// Every socket libcurl opens, the data connection's too, passes here, so
// the process-wide loopback guard (and the client's own switch) holds for FTP.
curl_socket_t openGuardedSocket(void* clientp, curlsocktype, curl_sockaddr* address) {
    const bool loopbackOnly = *static_cast<const bool*>(clientp) || quelt::platform::loopbackGuardActive();
    if (loopbackOnly && !isLoopbackSocketAddress(*address)) {
        std::fprintf(stderr, "loopback guard: refused an FTP connection outside 127.0.0.0/8\n");
        return CURL_SOCKET_BAD;
    }
    // Not inherited by the outside programs the application starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// libcurl calls this while a request runs. A result other than 0 ends the request with
// CURLE_ABORTED_BY_CALLBACK, which isLinkFailure counts, so an abort also finishes the session.
int checkAbort(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(flag);
    return abort && abort->load() ? 1 : 0;
}

// A failure of the link itself: the connection is not used again, so the
// retries that follow fail at once instead of each waiting for a time-out.
bool isLinkFailure(CURLcode rc) {
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_LOGIN_DENIED: return true;
    // Refusals that concern one folder or file, such as CURLE_REMOTE_ACCESS_DENIED, leave the
    // session usable.
    default: return false;
    }
}

// Closes the file on every way out of put, the early returns included.
struct FileReader {
    std::FILE* file = nullptr;
    ~FileReader() {
        if (file) std::fclose(file);
    }
};

size_t readFromFile(char* buffer, size_t size, size_t count, void* user) {
    // With an element size of 1, fread returns bytes, the unit libcurl expects; 0 tells it the
    // data has ended.
    return std::fread(buffer, 1, size * count, static_cast<FileReader*>(user)->file);
}

struct BytesReader {
    const std::vector<std::byte>* bytes = nullptr;
    std::size_t offset = 0;
};

size_t readFromBytes(char* buffer, size_t size, size_t count, void* user) {
    auto* reader = static_cast<BytesReader*>(user);
    // Never goes past the end: with 10 bytes and offset 8 it delivers 2, and the next call
    // delivers 0, which ends the upload.
    const std::size_t n = std::min(size * count, reader->bytes->size() - reader->offset);
    std::memcpy(buffer, reader->bytes->data() + reader->offset, n);
    reader->offset += n;
    return n;
}

size_t countBytes(char*, size_t size, size_t count, void* user) {
    *static_cast<std::uint64_t*>(user) += size * count;
    // Returning less than was offered would make libcurl fail the transfer.
    return size * count;
}

// Without a write function of its own, a request would send received data to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// Owns the easy handle passed to it. The requests share that handle, the folder list and the
// broken mark without a lock, so they must not overlap.
class CurlFtpSession : public FtpSession {
public:
    CurlFtpSession(CURL* curl, const CurlFtpOptions& options, const FtpEndpoint& endpoint,
                   const FtpCredentials& credentials, const std::atomic<bool>* abort)
        : curl_(curl), options_(options), credentials_(credentials), abort_(abort) {
        base_ = "ftp://" + endpoint.host + ":" + std::to_string(endpoint.port) + "/";
    }
    ~CurlFtpSession() override { curl_easy_cleanup(curl_); }

    // Asking for the current folder is enough to connect and log in. Before any change of folder,
    // that is the login folder.
    bool login() override { return command(folderUrl()) == CURLE_OK; }

    bool enter(std::span<const std::string> folders) override {
        // Works on a copy, so a refused change leaves the session where it was.
        std::vector<std::string> target = cwd_;
        target.insert(target.end(), folders.begin(), folders.end());
        return change(std::move(target), fromRoot_);
    }

    bool enterFromRoot(std::span<const std::string> folders) override {
        return change({folders.begin(), folders.end()}, true);
    }

    void leave() override {
        // Purely local: the next request simply carries the shorter path. At the top there is
        // nothing to remove.
        if (!cwd_.empty()) cwd_.pop_back();
    }

    // Nothing is reported back, not even a refusal; entering the folder afterwards shows whether
    // it is there.
    void makeFolder(const std::string& name) override { runAfterwards("MKD " + name); }

    std::optional<std::uint64_t> put(const UploadSource& source, const std::string& remoteName) override {
        FileReader file;
        BytesReader bytes;
        std::uint64_t size = 0;
        if (source.bytes) {
            // Points into the source without copying, which works because perform returns only
            // after the transfer is over.
            bytes.bytes = &*source.bytes;
            size = source.bytes->size();
        } else {
            file.file = std::fopen(source.path.c_str(), "rb");
            if (!file.file) return std::nullopt;
            if (std::fseek(file.file, 0, SEEK_END) != 0) return std::nullopt;
            const long end = std::ftell(file.file);
            // The size comes from seeking to the end, so the position must return to 0 or the
            // upload would start there and send nothing.
            if (end < 0 || std::fseek(file.file, 0, SEEK_SET) != 0) return std::nullopt;
            size = static_cast<std::uint64_t>(end);
        }
        const CURLcode rc = perform(fileUrl(remoteName), Kind::Transfer, [&](CURL* c) {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
            if (source.bytes) {
                curl_easy_setopt(c, CURLOPT_READFUNCTION, readFromBytes);
                curl_easy_setopt(c, CURLOPT_READDATA, &bytes);
            } else {
                curl_easy_setopt(c, CURLOPT_READFUNCTION, readFromFile);
                curl_easy_setopt(c, CURLOPT_READDATA, &file);
            }
        });
        if (rc != CURLE_OK) return std::nullopt;
        return size;
    }

    std::optional<std::uint64_t> remoteSize(const std::string& remoteName) override {
        const std::string url = fileUrl(remoteName);
        // Without a body libcurl asks for the file's size and opens no data transfer.
        if (perform(url, Kind::Command, [](CURL* c) { curl_easy_setopt(c, CURLOPT_NOBODY, 1L); }) != CURLE_OK)
            return std::nullopt;
        // Stays negative when the server gave no size, which leads to the read-back below.
        curl_off_t length = -1;
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) return static_cast<std::uint64_t>(length);
        // A server without SIZE: read the file back and count it.
        std::uint64_t counted = 0;
        if (perform(url, Kind::Transfer, [&](CURL* c) {
                curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, countBytes);
                curl_easy_setopt(c, CURLOPT_WRITEDATA, &counted);
            }) != CURLE_OK)
            return std::nullopt;
        return counted;
    }

    void remove(const std::string& remoteName) override { runAfterwards("DELE " + remoteName); }

private:
    // Chooses the overall time limit in perform: a transfer may take longer than a command.
    enum class Kind { Command, Transfer };

    std::string escape(const std::string& part) const {
        // A slash inside a name becomes %2F and so does not start a new level in the URL. The
        // result is libcurl's memory and goes back through curl_free.
        char* escaped = curl_easy_escape(curl_, part.c_str(), static_cast<int>(part.size()));
        std::string out = escaped ? escaped : "";
        curl_free(escaped);
        return out;
    }

    // libcurl takes a URL path as relative to the login folder; an encoded
    // slash in front of it starts it at the server's root instead.
    std::string folderUrl(const std::vector<std::string>& folders, bool fromRoot) const {
        std::string url = base_;
        if (fromRoot) url += "%2F";
        // The closing slash marks the last name as a folder. Without it libcurl would take that
        // name for a file.
        for (const auto& folder : folders) url += escape(folder) + "/";
        return url;
    }
    std::string folderUrl() const { return folderUrl(cwd_, fromRoot_); }

    std::string fileUrl(const std::string& name) const { return folderUrl() + escape(name); }

    bool change(std::vector<std::string> target, bool fromRoot) {
        // The server has to accept the new folder before cwd_ and fromRoot_ change, so both keep
        // describing a place that was reached.
        if (command(folderUrl(target, fromRoot)) != CURLE_OK) return false;
        cwd_ = std::move(target);
        fromRoot_ = fromRoot;
        return true;
    }

    // A command sent in the current folder once libcurl has changed into it;
    // its reply is not needed ('*' keeps a refusal from failing the request).
    void runAfterwards(const std::string& command) {
        curl_slist* list = curl_slist_append(nullptr, ("*" + command).c_str());
        if (!list) return;
        perform(folderUrl(), Kind::Command, [&](CURL* c) {
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(c, CURLOPT_POSTQUOTE, list);
        });
        // libcurl does not copy the list, so it may be freed only once perform has returned.
        curl_slist_free_all(list);
    }

    template <typename Extra>
    CURLcode perform(const std::string& url, Kind kind, Extra extra) {
        // A broken session reports an abort whatever first broke it, and the handle is not
        // touched.
        if (broken_ || (abort_ && abort_->load())) return CURLE_ABORTED_BY_CALLBACK;
        // Reset keeps the live connection: every request of a session reuses it.
        curl_easy_reset(curl_);
        const FtpTimeouts& t = options_.timeouts;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp");
        // Keeps libcurl from using signals for time-outs, which would disturb a program with
        // several threads.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
        const auto overall = kind == Kind::Transfer ? t.transfer : t.command;
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(overall.count()));
        // Rounds milliseconds up to whole seconds, at least 1: 1500 gives 2499 / 1000 = 2, and 0
        // gives 1.
        const long responseSeconds = std::max<long>(1, static_cast<long>((t.command.count() + 999) / 1000));
        curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
        // A transfer below 1 byte per second for the whole stall time ends as a time-out, which
        // breaks the session.
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.stall.count()));
        // Sends one CWD for each folder of the path, so servers need not accept a joined path.
        curl_easy_setopt(curl_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
        // The data connection goes to the address of the control connection,
        // whatever address the server's passive reply names.
        curl_easy_setopt(curl_, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        // With no login name set, libcurl logs in as anonymous.
        if (!credentials_.login.empty()) {
            curl_easy_setopt(curl_, CURLOPT_USERNAME, credentials_.login.c_str());
            curl_easy_setopt(curl_, CURLOPT_PASSWORD, credentials_.password.c_str());
        }
        // libcurl calls the progress function only while this is 0, so aborting depends on it.
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, checkAbort);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(abort_));
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl_, CURLOPT_OPENSOCKETFUNCTION, openGuardedSocket);
        // Points at the session's own copy of the options, which lives as long as the handle.
        curl_easy_setopt(curl_, CURLOPT_OPENSOCKETDATA, &options_.loopbackOnly);
        // Runs last so that a caller can override a common option, as remoteSize does when it puts
        // countBytes in place of discard.
        extra(curl_);
        const CURLcode rc = curl_easy_perform(curl_);
        // Nothing clears this mark; carrying on takes a new session.
        if (isLinkFailure(rc)) broken_ = true;
        return rc;
    }
    // A request that moves no file: libcurl logs in and changes folders only.
    CURLcode command(const std::string& url) {
        return perform(url, Kind::Command, [](CURL* c) { curl_easy_setopt(c, CURLOPT_NOBODY, 1L); });
    }

    CURL* curl_;
    CurlFtpOptions options_;
    FtpCredentials credentials_;
    const std::atomic<bool>* abort_;
    std::string base_;
    std::vector<std::string> cwd_;
    bool fromRoot_ = false;  // cwd_ starts at the server's root, not the login folder
    bool broken_ = false;
};

class CurlFtpClient : public FtpClient {
public:
    // The global setup is done here, ahead of the first curl_easy_init in open.
    explicit CurlFtpClient(const CurlFtpOptions& options) : options_(options) { initCurlOnce(); }

    std::unique_ptr<FtpSession> open(const FtpEndpoint& endpoint, const FtpCredentials& credentials,
                                     const std::atomic<bool>* abort) override {
        CURL* curl = curl_easy_init();
        if (!curl) return nullptr;
        // No connection is made yet. The first request does that, so an unreachable server shows
        // up there and not as a null session.
        return std::make_unique<CurlFtpSession>(curl, options_, endpoint, credentials, abort);
    }

private:
    CurlFtpOptions options_;
};

}  // namespace

std::unique_ptr<FtpClient> makeCurlFtpClient(const CurlFtpOptions& options) {
    return std::make_unique<CurlFtpClient>(options);
}

}  // namespace quelt::logger
