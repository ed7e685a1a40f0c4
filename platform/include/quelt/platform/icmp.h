// ICMP echo ("ping") before a unit is connected. The system prober uses an
// unprivileged ping socket (SOCK_DGRAM, IPPROTO_ICMP), else a raw socket,
// else reports clearly that neither is allowed. Tests replace the prober
// process-wide with one that answers as they script it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quelt::platform {

enum class EchoResult {
    reply,    // an echo reply came from the target within the time-out
    noReply,  // nothing came back in time
    error     // no echo could be sent (no socket allowed, guard, bad address)
};

const char* toString(EchoResult result);

class EchoProber {
public:
    virtual ~EchoProber() = default;
    // Sends one echo request with the payload to the target and waits up to
    // timeout for its reply. When the result is error and why is given, why
    // says what went wrong.
    virtual EchoResult echo(const std::array<std::uint8_t, 4>& target, std::span<const std::uint8_t> payload,
                            std::chrono::milliseconds timeout, std::string* why = nullptr) = 0;
};

// The real one. Obeys the loopback guard: a refused target gives error
// without a packet sent. Its waits obey the timeout ceiling of tcp.h.
class SystemEchoProber : public EchoProber {
public:
    EchoResult echo(const std::array<std::uint8_t, 4>& target, std::span<const std::uint8_t> payload,
                    std::chrono::milliseconds timeout, std::string* why = nullptr) override;
};

// A prober for tests: answers every echo with a fixed result and records
// the targets and payloads it was asked for. Thread-safe.
class ScriptedEchoProber : public EchoProber {
public:
    explicit ScriptedEchoProber(EchoResult answer = EchoResult::reply) : answer_(answer) {}
    EchoResult echo(const std::array<std::uint8_t, 4>& target, std::span<const std::uint8_t> payload,
                    std::chrono::milliseconds timeout, std::string* why = nullptr) override;

    void setAnswer(EchoResult answer);
    struct Request {
        std::array<std::uint8_t, 4> target;
        std::vector<std::uint8_t> payload;
        std::chrono::milliseconds timeout;
    };
    std::vector<Request> requests() const;

private:
    mutable std::mutex mutex_;
    EchoResult answer_;
    std::vector<Request> requests_;
};

// The process-wide prober (a SystemEchoProber unless replaced). setEchoProber
// returns the previous one; nullptr restores the system prober.
EchoProber& currentEchoProber();
EchoProber* setEchoProber(EchoProber* prober);

class ScopedEchoProber {
public:
    explicit ScopedEchoProber(EchoProber& prober) : previous_(setEchoProber(&prober)) {}
    ~ScopedEchoProber() { setEchoProber(previous_); }
    ScopedEchoProber(const ScopedEchoProber&) = delete;
    ScopedEchoProber& operator=(const ScopedEchoProber&) = delete;

private:
    EchoProber* previous_;
};

}  // namespace quelt::platform
