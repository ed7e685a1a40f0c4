#include "quelt/simulator/unit_sim.h"

#include "frame_decoder.h"
#include "ring_buffer.h"

#include "quelt/platform/clock.h"
#include "quelt/platform/tcp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

namespace quelt::simulator {

using namespace std::chrono_literals;
using platform::IoStatus;
using platform::TcpConnection;
using platform::TcpListener;

double Signal::at(double seconds) const {
    switch (kind) {
    case Kind::steady: return base;
    case Kind::ramp: return base + slopePerSecond * seconds;
    case Kind::sine:
        if (periodSeconds <= 0) return base;
        return base + amplitude * std::sin(2 * std::numbers::pi * seconds / periodSeconds);
    }
    return base;
}

namespace {

constexpr std::size_t kEventLimit = 1u << 20;  // the demo runs for hours

std::uint16_t analogCounts(double value) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 65535) return 65535;
    return static_cast<std::uint16_t>(value);
}

std::uint32_t counterCounts(double value) {
    if (!std::isfinite(value)) return 0;
    double wrapped = std::fmod(std::floor(value), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<std::uint32_t>(wrapped);
}

class EventFd {
public:
    EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
    }
    void drain() {
        std::uint64_t value;
        [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
    }

private:
    int fd_;
};

} // namespace

struct UnitSimulator::Impl {
    explicit Impl(UnitOptions o) : options(o) {
        registers[reg::kAutoZero] = 1;
        identification = o.identification;
    }

    // ---- state shared with the caller, under mutex ----
    UnitOptions options;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::array<std::uint32_t, 32> registers{};
    std::uint32_t identification = 0;
    std::deque<Event> events;
    int accepted = 0;
    int open = 0;
    std::array<Signal, 8> analog{};
    std::array<Signal, 4> counters{};
    std::array<std::uint16_t, 8> zeroReading{};
    std::uint16_t digitalInputs = 0;
    std::uint16_t temperatureRaw = 800;  // 25 degC
    GpsClock gps;
    std::chrono::nanoseconds gpsSetAt{0};
    Fault fault;
    bool refuse = false;
    std::uint16_t boundPort = 0;
    bool running = false;

    std::chrono::nanoseconds timeOffset{0};
    std::chrono::steady_clock::time_point realStart = std::chrono::steady_clock::now();

    RingBuffer ring;
    bool sampling = false;
    std::chrono::nanoseconds rateBase{0};
    std::uint64_t rowsSinceBase = 0;

    std::deque<std::function<void()>> tasks;
    std::uint64_t tasksQueued = 0, tasksDone = 0;

    // ---- owned by the server thread ----
    struct Client {
        TcpConnection connection;
        FrameDecoder decoder;
        int id = 0;
        bool dead = false;
    };
    TcpListener listener;
    std::vector<std::unique_ptr<Client>> clients;
    EventFd stopFd, taskFd;
    std::thread thread;

    // ---- time and values (mutex held) ----
    std::chrono::nanoseconds nowLocked() const {
        std::chrono::nanoseconds t = timeOffset;
        if (!options.virtualTime) t += std::chrono::steady_clock::now() - realStart;
        return t;
    }

    std::uint16_t analogAt(int channel, double seconds) const {
        if (registers[reg::kAutoZero] == 0) return zeroReading[channel];
        return analogCounts(analog[channel].at(seconds));
    }

    std::uint32_t gpsWord9(std::chrono::nanoseconds now, int* yearMonthMs) const {
        int year = gps.year, month = gps.month, day = gps.day, hour = gps.hour, minute = gps.minute,
            second = gps.second, millisecond = gps.millisecond;
        if (gps.running) {
            std::int64_t ms = (((platform::daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60 + second) *
                                  1000 +
                              millisecond +
                              std::chrono::duration_cast<std::chrono::milliseconds>(now - gpsSetAt).count();
            std::int64_t days = ms / 86400000;
            std::int64_t inDay = ms % 86400000;
            platform::civilFromDays(days, year, month, day);
            hour = static_cast<int>(inDay / 3600000);
            minute = static_cast<int>(inDay / 60000 % 60);
            second = static_cast<int>(inDay / 1000 % 60);
            millisecond = static_cast<int>(inDay % 1000);
        }
        yearMonthMs[0] = year;
        yearMonthMs[1] = month;
        yearMonthMs[2] = millisecond;
        return static_cast<std::uint32_t>(hour & 0xFF) | static_cast<std::uint32_t>(minute & 0xFF) << 8 |
               static_cast<std::uint32_t>(second & 0xFF) << 16 | static_cast<std::uint32_t>(day & 0xFF) << 24;
    }

    RingBuffer::Trailer trailerAt(std::chrono::nanoseconds now) const {
        int ymm[3];
        std::uint32_t w9 = gpsWord9(now, ymm);
        std::uint32_t w10 = static_cast<std::uint32_t>(ymm[2] & 0xFFF) |
                            static_cast<std::uint32_t>(ymm[0] & 0xFFF) << 16 |
                            static_cast<std::uint32_t>(ymm[1] & 0xF) << 28;
        std::uint32_t w8 = temperatureRaw | std::uint32_t{digitalInputs} << 16;
        return {w8, w9, w10};
    }

    std::array<std::uint32_t, kSnapshotWords> snapshotAt(std::chrono::nanoseconds now) const {
        double seconds = std::chrono::duration<double>(now).count();
        std::array<std::uint32_t, kSnapshotWords> w{};
        for (int k = 0; k < 4; ++k)
            w[k] = analogAt(2 * k, seconds) | std::uint32_t{analogAt(2 * k + 1, seconds)} << 16;
        for (int c = 0; c < 4; ++c) w[4 + c] = counterCounts(counters[c].at(seconds));
        auto trailer = trailerAt(now);
        w[8] = trailer[0];
        w[9] = trailer[1];
        w[10] = trailer[2];
        return w;
    }

    RingBuffer::Row rowAt(double seconds) const {
        RingBuffer::Row row{};
        std::array<std::uint32_t, 4> count{};
        for (int c = 0; c < 4; ++c) count[c] = counterCounts(counters[c].at(seconds));
        for (int k = 0; k < 8; ++k) {
            std::uint32_t counter = count[k / 2];
            std::uint32_t half = (k % 2) ? counter >> 16 : counter & 0xFFFF;
            row[k] = analogAt(k, seconds) | half << 16;
        }
        return row;
    }

    std::uint64_t divider() const {
        std::uint64_t d = registers[reg::kClockDivider] & 0x1FFFFFF;
        return std::max<std::uint64_t>(d, 23);
    }

    // Samples every row that is due by now.
    void catchUp(std::chrono::nanoseconds now) {
        if (!sampling || now <= rateBase) return;
        const std::uint64_t d = divider();
        unsigned __int128 elapsed = static_cast<unsigned __int128>((now - rateBase).count());
        auto due = static_cast<std::uint64_t>(elapsed * kSamplingClockHz / (static_cast<unsigned __int128>(d) * 1000000000u));
        const double base = std::chrono::duration<double>(rateBase).count();
        while (rowsSinceBase < due) {
            const std::uint64_t remaining = due - rowsSinceBase;
            const double t = base + static_cast<double>(rowsSinceBase) * static_cast<double>(d) / kSamplingClockHz;
            // Only the last three banks' worth of rows can still be read.
            if (remaining <= 3 * kBankRows) {
                RingBuffer::Row row = rowAt(t);
                ring.append(&row, [&] { return trailerAt(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(t))); });
            } else {
                ring.append(nullptr, [] { return RingBuffer::Trailer{}; });
            }
            ++rowsSinceBase;
        }
    }

    // A register write's effect, logged or not.
    void applyWrite(std::uint8_t r, std::uint32_t value) {
        r &= 0x1F;
        auto now = nowLocked();
        catchUp(now);
        std::uint32_t previous = registers[r];
        registers[r] = value;
        if (r == reg::kMode) {
            bool run = (value >> 8) & 1;
            bool wasRunning = (previous >> 8) & 1;
            if (run && !wasRunning) {
                ring.reset();
                sampling = true;
                rateBase = now;
                rowsSinceBase = 0;
            } else if (!run && wasRunning) {
                sampling = false;
            }
        } else if (r == reg::kClockDivider && sampling) {
            rateBase = now;
            rowsSinceBase = 0;
        }
    }

    std::uint32_t readRegister(std::uint8_t r) {
        switch (r & 0x1F) {
        case reg::kStatus: return ring.status(sampling);
        case reg::kIdentification: return identification;
        default: return registers[r & 0x1F];
        }
    }

    void log(Event::Kind kind, std::uint8_t r, std::uint32_t value, int connection) {
        Event e;
        e.kind = kind;
        e.reg = r;
        e.value = value;
        e.at = std::chrono::steady_clock::now();
        e.unitTime = nowLocked();
        e.connection = connection;
        if (events.size() >= kEventLimit) events.pop_front();
        events.push_back(e);
        changed.notify_all();
    }

    // Takes the fault for this command, if it matches, and counts it down.
    Fault takeFault(int command) {
        Fault f = fault;
        if (f.kind == Fault::Kind::none) return f;
        bool isWrite = command < 0;
        bool matches = isWrite ? f.command == -2 && (f.kind == Fault::Kind::closeLink || f.kind == Fault::Kind::resetLink)
                               : (f.command < 0 || f.command == command);
        if (!matches) return Fault{};
        if (fault.skip > 0) {
            --fault.skip;
            return Fault{};
        }
        if (fault.count > 0 && --fault.count == 0) fault = Fault{};
        return f;
    }

    // ---- server thread ----
    bool sleepUnlessStopped(std::chrono::milliseconds duration) {
        pollfd p{stopFd.fd(), POLLIN, 0};
        auto end = std::chrono::steady_clock::now() + duration;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n > 0) return false;
        }
    }

    void dropClient(Client& client, bool reset) {
        if (client.dead) return;
        if (reset)
            client.connection.abort();
        else
            client.connection.close();
        client.dead = true;
        std::lock_guard lock(mutex);
        --open;
        changed.notify_all();
    }

    // Sends a reply with the fault applied; false when the client is gone.
    bool sendReply(Client& client, std::vector<std::uint8_t> reply, const Fault& f) {
        using K = Fault::Kind;
        switch (f.kind) {
        case K::noReply: return true;
        case K::closeLink: dropClient(client, false); return false;
        case K::resetLink: dropClient(client, true); return false;
        case K::truncated: reply.resize(std::min(reply.size(), f.keepBytes)); break;
        case K::extraBytes: reply.insert(reply.end(), f.extraCount, f.extraByte); break;
        case K::delay:
            if (!sleepUnlessStopped(f.delay)) return false;
            break;
        default: break;
        }
        std::size_t chunk = f.kind == K::chunked ? std::max<std::size_t>(f.chunkSize, 1) : reply.size();
        for (std::size_t at = 0; at < reply.size(); at += chunk) {
            if (at > 0 && !sleepUnlessStopped(f.delay)) return false;
            std::size_t n = std::min(chunk, reply.size() - at);
            if (client.connection.sendAll(reply.data() + at, n, 2000ms) != IoStatus::ok) {
                dropClient(client, false);
                return false;
            }
        }
        return true;
    }

    static void putWords(std::vector<std::uint8_t>& out, const std::uint32_t* words, std::size_t count) {
        out.reserve(count * 4);
        for (std::size_t i = 0; i < count; ++i)
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(words[i] >> (8 * b)));
    }

    // Handles one decoded item; false when the client is gone.
    bool handle(Client& client, const Decoded& d) {
        std::vector<std::uint8_t> reply;
        Fault f;
        {
            std::lock_guard lock(mutex);
            switch (d.kind) {
            case Decoded::Kind::sync: log(Event::Kind::sync, 0, kSyncByte, client.id); return true;
            case Decoded::Kind::stray: log(Event::Kind::stray, 0, d.value, client.id); return true;
            case Decoded::Kind::write:
                log(Event::Kind::write, d.reg, d.value, client.id);
                applyWrite(d.reg, d.value);
                f = takeFault(-1);
                break;
            case Decoded::Kind::read: {
                log(Event::Kind::read, d.reg, 0, client.id);
                auto now = nowLocked();
                catchUp(now);
                if (d.reg == reg::kSnapshot) {
                    auto w = snapshotAt(now);
                    putWords(reply, w.data(), w.size());
                } else if (d.reg == reg::kBurst) {
                    auto w = ring.burst(registers[reg::kLastBank], trailerAt(now), true);
                    putWords(reply, w.data(), w.size());
                } else {
                    std::uint32_t v = readRegister(d.reg);
                    putWords(reply, &v, 1);
                }
                f = takeFault(readCommand(d.reg));
                break;
            }
            }
        }
        if (d.kind == Decoded::Kind::write) {
            if (f.kind == Fault::Kind::closeLink || f.kind == Fault::Kind::resetLink)
                return sendReply(client, {}, f);
            return true;
        }
        return sendReply(client, std::move(reply), f);
    }

    void serveClient(Client& client) {
        std::uint8_t buffer[8192];
        std::size_t got = 0;
        IoStatus status = client.connection.receiveSome(buffer, sizeof buffer, got, 0ms);
        if (status == IoStatus::timeout) return;
        if (status != IoStatus::ok) {
            dropClient(client, false);
            return;
        }
        std::vector<Decoded> decoded;
        for (std::size_t i = 0; i < got; ++i) {
            decoded.clear();
            client.decoder.feed(buffer[i], decoded);
            for (const auto& d : decoded)
                if (!handle(client, d)) return;
        }
    }

    void acceptClients() {
        for (;;) {
            auto client = std::make_unique<Client>();
            if (listener.accept(client->connection, 0ms) != IoStatus::ok) return;
            std::lock_guard lock(mutex);
            client->id = ++accepted;
            ++open;
            clients.push_back(std::move(client));
            changed.notify_all();
        }
    }

    void runTasks() {
        taskFd.drain();
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
            std::lock_guard lock(mutex);
            ++tasksDone;
            changed.notify_all();
        }
    }

    void serve() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({stopFd.fd(), POLLIN, 0});
            fds.push_back({taskFd.fd(), POLLIN, 0});
            fds.push_back({listener.isOpen() ? listener.fd() : -1, POLLIN, 0});
            for (auto& c : clients) fds.push_back({c->connection.fd(), POLLIN, 0});
            int n = ::poll(fds.data(), fds.size(), -1);
            if (n < 0) {
                // EINTR; anything else would spin, so pause before trying again.
                if (errno != EINTR) std::this_thread::sleep_for(1ms);
                continue;
            }
            if (fds[0].revents) return;
            if (fds[1].revents) runTasks();
            if (fds[2].revents && listener.isOpen()) acceptClients();
            const std::size_t polled = fds.size() - 3;
            for (std::size_t i = 0; i < polled && i < clients.size(); ++i)
                if (!clients[i]->dead && fds[3 + i].revents) serveClient(*clients[i]);
            std::erase_if(clients, [](const auto& c) { return c->dead; });
        }
    }

    // Runs fn on the server thread (or here when none runs) and waits for it.
    void onServer(std::function<void()> fn) {
        std::unique_lock lock(mutex);
        if (!running) {
            lock.unlock();
            fn();
            return;
        }
        tasks.push_back(std::move(fn));
        std::uint64_t ticket = ++tasksQueued;
        taskFd.signal();
        changed.wait(lock, [&] { return tasksDone >= ticket || !running; });
    }

    bool openListener() {
        std::uint16_t port;
        {
            std::lock_guard lock(mutex);
            port = boundPort ? boundPort : options.port;
        }
        platform::Ipv4Endpoint local{options.address, port};
        if (listener.listen(local) != IoStatus::ok) return false;
        std::lock_guard lock(mutex);
        boundPort = listener.port();
        return true;
    }
};

UnitSimulator::UnitSimulator(UnitOptions options) : impl_(std::make_unique<Impl>(options)) {}

UnitSimulator::~UnitSimulator() { stop(); }

bool UnitSimulator::start(std::string* error) {
    auto& s = *impl_;
    if (running()) return true;
    if (s.options.address[0] != 127) {
        if (error) *error = "the unit simulator listens on 127.0.0.0/8 only";
        return false;
    }
    if (s.stopFd.fd() < 0 || s.taskFd.fd() < 0) {
        if (error) *error = "no event descriptor for the server thread";
        return false;
    }
    if (!s.openListener()) {
        if (error)
            *error = "cannot listen on " + platform::Ipv4Endpoint{s.options.address, s.options.port}.toString() + ": " +
                     std::strerror(s.listener.lastError());
        return false;
    }
    s.stopFd.drain();
    {
        std::lock_guard lock(s.mutex);
        s.running = true;
        s.refuse = false;
        s.realStart = std::chrono::steady_clock::now();
    }
    s.thread = std::thread([&s] { s.serve(); });
    return true;
}

void UnitSimulator::stop() {
    auto& s = *impl_;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) return;
    }
    s.stopFd.signal();
    s.thread.join();
    s.listener.close();
    for (auto& c : s.clients) c->connection.close();
    s.clients.clear();
    std::lock_guard lock(s.mutex);
    s.running = false;
    s.open = 0;
    s.tasks.clear();
    s.changed.notify_all();
}

bool UnitSimulator::running() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

std::array<std::uint8_t, 4> UnitSimulator::address() const { return impl_->options.address; }

std::uint16_t UnitSimulator::port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->boundPort;
}

int UnitSimulator::acceptedConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

int UnitSimulator::openConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open;
}

bool UnitSimulator::waitForConnections(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->accepted >= n; });
}

bool UnitSimulator::waitForEvents(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->events.size() >= n; });
}

std::uint32_t UnitSimulator::registerValue(std::uint8_t r) const {
    std::lock_guard lock(impl_->mutex);
    impl_->catchUp(impl_->nowLocked());
    return impl_->readRegister(r);
}

void UnitSimulator::setRegister(std::uint8_t r, std::uint32_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->applyWrite(r, value);
}

void UnitSimulator::setIdentification(std::uint32_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->identification = value;
}

std::vector<Event> UnitSimulator::events() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->events.begin(), impl_->events.end()};
}

std::vector<std::pair<std::uint8_t, std::uint32_t>> UnitSimulator::writes() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::pair<std::uint8_t, std::uint32_t>> out;
    for (const auto& e : impl_->events)
        if (e.kind == Event::Kind::write) out.emplace_back(e.reg, e.value);
    return out;
}

void UnitSimulator::clearEvents() {
    std::lock_guard lock(impl_->mutex);
    impl_->events.clear();
}

void UnitSimulator::setAnalog(int channel, Signal signal) {
    if (channel < 0 || channel > 7) return;
    std::lock_guard lock(impl_->mutex);
    impl_->catchUp(impl_->nowLocked());
    impl_->analog[channel] = signal;
}

void UnitSimulator::setCounter(int counter, Signal signal) {
    if (counter < 0 || counter > 3) return;
    std::lock_guard lock(impl_->mutex);
    impl_->catchUp(impl_->nowLocked());
    impl_->counters[counter] = signal;
}

void UnitSimulator::setZeroReading(int channel, std::uint16_t raw) {
    if (channel < 0 || channel > 7) return;
    std::lock_guard lock(impl_->mutex);
    impl_->catchUp(impl_->nowLocked());
    impl_->zeroReading[channel] = raw;
}

void UnitSimulator::setDigitalInputs(std::uint16_t bits) {
    std::lock_guard lock(impl_->mutex);
    impl_->digitalInputs = bits;
}

void UnitSimulator::setBoardTemperatureRaw(std::uint16_t raw) {
    std::lock_guard lock(impl_->mutex);
    impl_->temperatureRaw = raw;
}

void UnitSimulator::setGps(GpsClock gps) {
    std::lock_guard lock(impl_->mutex);
    impl_->gps = gps;
    impl_->gpsSetAt = impl_->nowLocked();
}

std::array<std::uint32_t, kSnapshotWords> UnitSimulator::snapshotWords() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->snapshotAt(impl_->nowLocked());
}

void UnitSimulator::advance(std::chrono::nanoseconds duration) {
    if (duration.count() <= 0) return;
    std::lock_guard lock(impl_->mutex);
    impl_->timeOffset += duration;
    impl_->catchUp(impl_->nowLocked());
}

std::chrono::nanoseconds UnitSimulator::unitTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->nowLocked();
}

std::uint32_t UnitSimulator::statusWord() const { return registerValue(reg::kStatus); }

bool UnitSimulator::setFillingBankWords(std::uint32_t words) {
    if (words >= kBankRows * 8) return false;
    auto& s = *impl_;
    std::lock_guard lock(s.mutex);
    const auto now = s.nowLocked();
    s.catchUp(now);
    // Rows were sampled one sampling period apart, the last one now.
    const std::size_t rows = (words + 7) / 8;
    const double period = static_cast<double>(s.divider()) / kSamplingClockHz;
    const double last = std::chrono::duration<double>(now).count();
    s.ring.setFillingWords(words, [&](std::size_t r) {
        return s.rowAt(last - static_cast<double>(rows - 1 - r) * period);
    });
    return true;
}

std::uint64_t UnitSimulator::completedBanks() const {
    std::lock_guard lock(impl_->mutex);
    impl_->catchUp(impl_->nowLocked());
    return impl_->ring.completed();
}

std::uint64_t UnitSimulator::overruns() const {
    std::lock_guard lock(impl_->mutex);
    impl_->catchUp(impl_->nowLocked());
    return impl_->ring.overruns();
}

std::array<std::uint32_t, kBankWords> UnitSimulator::peekBank() const {
    std::lock_guard lock(impl_->mutex);
    auto now = impl_->nowLocked();
    impl_->catchUp(now);
    return impl_->ring.burst(impl_->registers[reg::kLastBank], impl_->trailerAt(now), false);
}

void UnitSimulator::setFault(Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->fault = fault;
}

void UnitSimulator::clearFault() { setFault(Fault{}); }

void UnitSimulator::setRefuseConnections(bool refuse) {
    auto& s = *impl_;
    s.onServer([&s, refuse] {
        if (refuse) {
            s.listener.close();
        } else if (!s.listener.isOpen()) {
            s.openListener();
        }
        std::lock_guard lock(s.mutex);
        s.refuse = refuse;
    });
}

void UnitSimulator::dropConnections(bool reset) {
    auto& s = *impl_;
    s.onServer([&s, reset] {
        for (auto& c : s.clients) s.dropClient(*c, reset);
        s.clients.clear();
    });
}

} // namespace quelt::simulator
