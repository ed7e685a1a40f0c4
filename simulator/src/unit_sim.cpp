/*
 * Puts the unit model on a TCP socket and lets other threads steer it. One server thread polls two
 * event descriptors, the listener and the clients; received bytes pass through the client's
 * decoder, decoded items through the model under the mutex, and replies go out through sendReply
 * with the chosen fault. Public calls lock the same mutex to reach the model, while those that
 * touch sockets or the client list are queued through onServer, because the running server thread
 * uses these without a lock. The condition variable changed wakes callers waiting for connections,
 * events or finished tasks.
 */
#include "quelt/simulator/unit_sim.h"

#include "frame_decoder.h"
#include "unit_model.h"

#include "quelt/platform/tcp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quelt::simulator {

using namespace std::chrono_literals;
using platform::IoStatus;
using platform::TcpConnection;
using platform::TcpListener;

namespace {

// A wake-up that poll can wait for: it becomes readable on signal and stays so until drained.
// Being nonblocking, draining an unsignalled one returns at once.
class EventFd {
public:
    // On failure fd_ is -1, which start checks before it launches the thread.
    EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
    }
    void drain() {
        // One read takes the whole counter back to zero, so several signals merge into one
        // wake-up.
        std::uint64_t value;
        [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
    }

private:
    int fd_;
};

}  // namespace

// The TCP side of the unit: a listener, one decoder per connection, and a
// thread that feeds decoded frames to the model and sends its replies with
// the fault the model chose.
struct UnitSimulator::Impl {
    explicit Impl(UnitOptions o) : options(o), model(o.identification, o.virtualTime) {}

    // ---- state shared with the caller, under mutex ----
    UnitOptions options;
    // Mutable because const queries lock it and wait on changed.
    mutable std::mutex mutex;
    // Shared by waiters with different conditions, hence notify_all throughout.
    mutable std::condition_variable changed;
    UnitModel model;
    int accepted = 0;
    int open = 0;
    bool refuse = false;
    bool powered = true;
    // 0 until the first successful listen, then kept even across stop, so that a reopened listener
    // comes back on the port clients already know.
    std::uint16_t boundPort = 0;
    bool running = false;

    std::deque<std::function<void()>> tasks;
    // Tasks run in queue order, so the one with ticket n has finished once tasksDone reaches n.
    std::uint64_t tasksQueued = 0, tasksDone = 0;

    // ---- owned by the server thread ----
    struct Client {
        // Owned through a pointer, so a Client stays in place when the vector grows.
        TcpConnection connection;
        FrameDecoder decoder;
        int id = 0;
        bool dead = false;
    };
    TcpListener listener;
    std::vector<std::unique_ptr<Client>> clients;
    // The stop signal is not drained until the next start: a fault delay that sees it ends, and
    // the poll in serve sees it again and ends too.
    EventFd stopFd, taskFd;
    std::thread thread;

    // ---- server thread ----
    bool sleepUnlessStopped(std::chrono::milliseconds duration) {
        // Waiting on the stop descriptor instead of sleeping lets stop cut a long fault delay
        // short.
        pollfd p{stopFd.fd(), POLLIN, 0};
        auto end = std::chrono::steady_clock::now() + duration;
        for (;;) {
            // Recomputed on each round, since poll may be interrupted early. Less than a
            // millisecond left rounds to 0 and counts as done.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n > 0) return false;
        }
    }

    // Closes the link but leaves the entry in clients, as callers may be walking that list. Takes
    // the mutex, which is not recursive, so it must not be held by the caller.
    void dropClient(Client& client, bool reset) {
        // Keeps open from being decremented twice for one client.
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
        // The smaller of the two, because resize would otherwise pad the reply with zeros: keeping
        // 6 bytes of a 4-byte reply leaves 4.
        case K::truncated: reply.resize(std::min(reply.size(), f.keepBytes)); break;
        case K::extraBytes: reply.insert(reply.end(), f.extraCount, f.extraByte); break;
        case K::delay:
            // False here means the simulator is stopping; the client is still open and stop closes
            // it.
            if (!sleepUnlessStopped(f.delay)) return false;
            break;
        default: break;
        }
        // At least 1, or the loop would never advance. A chunk size of 3 sends a 4-byte reply as 3
        // bytes, a pause of f.delay, then 1 byte.
        std::size_t chunk = f.kind == K::chunked ? std::max<std::size_t>(f.chunkSize, 1) : reply.size();
        for (std::size_t at = 0; at < reply.size(); at += chunk) {
            if (at > 0 && !sleepUnlessStopped(f.delay)) return false;
            std::size_t n = std::min(chunk, reply.size() - at);
            // All clients share this thread, so a host that does not take its bytes is given up
            // after 2 seconds rather than holding up the rest.
            if (client.connection.sendAll(reply.data() + at, n, 2000ms) != IoStatus::ok) {
                dropClient(client, false);
                return false;
            }
        }
        return true;
    }

    // Handles one decoded item; false when the client is gone.
    bool handle(Client& client, const Decoded& d) {
        Response response;
        {
            // Released before anything is sent: sending may block or pause for a fault, and
            // dropClient locks the mutex itself.
            std::lock_guard lock(mutex);
            response = model.handle(d, client.id);
            changed.notify_all();
        }
        if (!response.answers) {
            const auto kind = response.fault.kind;
            // A write has no reply, but its fault can still end the link.
            if (kind == Fault::Kind::closeLink || kind == Fault::Kind::resetLink)
                return sendReply(client, {}, response.fault);
            if (kind == Fault::Kind::switchOff) {
                // This drops the current client as well, so the rest of its buffer is abandoned.
                killLinks();  // the model has switched off already
                return false;
            }
            return true;
        }
        return sendReply(client, std::move(response.reply), response.fault);
    }

    // A unit killed: every connection reset, none accepted until revived.
    // Dropped clients leave the list at the end of the serve loop's pass.
    void killLinks() {
        {
            std::lock_guard lock(mutex);
            refuse = true;
            powered = false;
        }
        // Outside the lock, because dropClient below needs it.
        listener.close();
        for (auto& c : clients) dropClient(*c, true);
    }

    // Reads one buffer at most per pass so that other clients get their turn; poll reports any
    // remaining bytes again. A frame split between two reads is carried over in the client's
    // decoder.
    void serveClient(Client& client) {
        std::uint8_t buffer[8192];
        std::size_t got = 0;
        IoStatus status = client.connection.receiveSome(buffer, sizeof buffer, got, 0ms);
        // No bytes are there after all, which is no reason to drop the client.
        if (status == IoStatus::timeout) return;
        if (status != IoStatus::ok) {
            dropClient(client, false);
            return;
        }
        std::vector<Decoded> decoded;
        // Decoded items are handled one byte at a time, so whatever follows a command that ended
        // the link is neither logged nor applied.
        for (std::size_t i = 0; i < got; ++i) {
            decoded.clear();
            client.decoder.feed(buffer[i], decoded);
            for (const auto& d : decoded)
                if (!handle(client, d)) return;
        }
    }

    // Takes every waiting connection, until accept has none left. Ids count up from 1 and are not
    // reused.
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
        // Drained before the queue is examined: a task added later signals again, whereas draining
        // afterwards could swallow its signal and leave it waiting.
        taskFd.drain();
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs without the mutex, since the tasks take it themselves.
            task();
            std::lock_guard lock(mutex);
            ++tasksDone;
            changed.notify_all();
        }
    }

    void serve() {
        std::vector<pollfd> fds;
        for (;;) {
            // Rebuilt on each pass as clients come and go. Slots 0 to 2 are stop, tasks and
            // listener; client i sits in slot 3 + i.
            fds.clear();
            fds.push_back({stopFd.fd(), POLLIN, 0});
            fds.push_back({taskFd.fd(), POLLIN, 0});
            // poll ignores a negative descriptor, so a closed listener keeps its slot and the
            // client numbering holds.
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
            // Checked again because a task run just above may have closed the listener.
            if (fds[2].revents && listener.isOpen()) acceptClients();
            // Tasks may have emptied the list and accepting may have added to it since poll. With
            // 2 clients polled and 1 accepted, the third has no slot yet and waits for the next
            // pass.
            const std::size_t polled = fds.size() - 3;
            for (std::size_t i = 0; i < polled && i < clients.size(); ++i)
                if (!clients[i]->dead && fds[3 + i].revents) serveClient(*clients[i]);
            // Erased after the loop, as removing an entry earlier would shift the others away from
            // their slots.
            std::erase_if(clients, [](const auto& c) { return c->dead; });
        }
    }

    // Runs fn on the server thread (or here when none runs) and waits for it.
    void onServer(std::function<void()> fn) {
        // The caller must not hold the mutex, nor be the server thread, which would wait for
        // itself.
        std::unique_lock lock(mutex);
        if (!running) {
            // fn locks the mutex on its own.
            lock.unlock();
            fn();
            return;
        }
        tasks.push_back(std::move(fn));
        std::uint64_t ticket = ++tasksQueued;
        taskFd.signal();
        // Waiting releases the mutex so the server thread can take the task. The second condition
        // frees callers whose task stop discarded.
        changed.wait(lock, [&] { return tasksDone >= ticket || !running; });
    }

    bool openListener() {
        std::uint16_t port;
        {
            std::lock_guard lock(mutex);
            // With port 0 in the options the first listen settles the number, and later ones ask
            // for that same port.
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

// The server thread refers to impl_, so it has to be joined before that is destroyed.
UnitSimulator::~UnitSimulator() { stop(); }

bool UnitSimulator::start(std::string* error) {
    auto& s = *impl_;
    if (running()) return true;
    // Anything but a loopback address is refused, which keeps the simulator off the network.
    if (s.options.address[0] != 127) {
        if (error) *error = "the unit simulator listens on 127.0.0.0/8 only";
        return false;
    }
    if (s.stopFd.fd() < 0 || s.taskFd.fd() < 0) {
        if (error) *error = "no event descriptor for the server thread";
        return false;
    }
    // Listening comes before the thread starts, so a failure reaches the caller and port() is
    // known once start returns.
    if (!s.openListener()) {
        if (error)
            *error = "cannot listen on " + platform::Ipv4Endpoint{s.options.address, s.options.port}.toString() + ": " +
                     std::strerror(s.listener.lastError());
        return false;
    }
    // Clears the signal left by an earlier stop, which would end serve on its first pass.
    s.stopFd.drain();
    {
        std::lock_guard lock(s.mutex);
        s.running = true;
        s.refuse = false;
        s.model.restartRealClock();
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
    // Joined without holding the mutex, which the server thread may need to finish its pass. After
    // this the sockets and the client list belong to the caller's thread.
    s.thread.join();
    s.listener.close();
    for (auto& c : s.clients) c->connection.close();
    s.clients.clear();
    std::lock_guard lock(s.mutex);
    s.running = false;
    s.open = 0;
    s.tasks.clear();
    // Wakes onServer callers whose tasks were just cleared.
    s.changed.notify_all();
}

bool UnitSimulator::running() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

// Needs no lock, as the options do not change after construction.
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

// Counts connections ever accepted, including those closed since; false when the timeout passes
// first.
bool UnitSimulator::waitForConnections(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->accepted >= n; });
}

// Counts what the log holds at the moment, so clearEvents starts the count over.
bool UnitSimulator::waitForEvents(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->model.events().size() >= n; });
}

std::uint32_t UnitSimulator::registerValue(std::uint8_t r) const {
    std::lock_guard lock(impl_->mutex);
    // Brings the rows up to date first, or the status register would lag behind the clock.
    impl_->model.catchUp();
    return impl_->model.readRegister(r);
}

// Goes past the log and the faults, so it does not show up in writes().
void UnitSimulator::setRegister(std::uint8_t r, std::uint32_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.applyWrite(r, value);
}

void UnitSimulator::setIdentification(std::uint32_t value) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setIdentification(value);
}

std::vector<Event> UnitSimulator::events() const {
    std::lock_guard lock(impl_->mutex);
    const auto& events = impl_->model.events();
    // A copy, because the server thread may change the log as soon as the mutex is released.
    return {events.begin(), events.end()};
}

std::vector<std::pair<std::uint8_t, std::uint32_t>> UnitSimulator::writes() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::pair<std::uint8_t, std::uint32_t>> out;
    for (const auto& e : impl_->model.events())
        if (e.kind == Event::Kind::write) out.emplace_back(e.reg, e.value);
    return out;
}

void UnitSimulator::clearEvents() {
    std::lock_guard lock(impl_->mutex);
    impl_->model.clearEvents();
}

// A new signal takes effect from now: rows due before it keep the old one.
void UnitSimulator::setAnalog(int channel, Signal signal) {
    if (channel < 0 || channel > 7) return;
    std::lock_guard lock(impl_->mutex);
    impl_->model.catchUp();
    impl_->model.setAnalog(channel, signal);
}

// Also forgets an earlier counter reset, so the new signal reads from its own value.
void UnitSimulator::setCounter(int counter, Signal signal) {
    if (counter < 0 || counter > 3) return;
    std::lock_guard lock(impl_->mutex);
    impl_->model.catchUp();
    impl_->model.setCounter(counter, signal);
}

void UnitSimulator::setZeroReading(int channel, std::uint16_t raw) {
    if (channel < 0 || channel > 7) return;
    std::lock_guard lock(impl_->mutex);
    impl_->model.catchUp();
    impl_->model.setZeroReading(channel, raw);
}

// These bits form the upper half of snapshot word 8 and bank word 1024; the board temperature is
// the lower half.
void UnitSimulator::setDigitalInputs(std::uint16_t bits) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setDigitalInputs(bits);
}

void UnitSimulator::setBoardTemperatureRaw(std::uint16_t raw) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setBoardTemperatureRaw(raw);
}

void UnitSimulator::setGps(GpsClock gps) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setGps(gps);
}

// The same words a host's snapshot read gets, without a log entry or a fault.
std::array<std::uint32_t, kSnapshotWords> UnitSimulator::snapshotWords() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.snapshotWords();
}

// Rows falling due in the skipped time are sampled before this returns.
void UnitSimulator::advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.advance(duration);
}

std::chrono::nanoseconds UnitSimulator::unitTime() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.now();
}

std::uint32_t UnitSimulator::statusWord() const { return registerValue(reg::kStatus); }

bool UnitSimulator::setFillingBankWords(std::uint32_t words) {
    std::lock_guard lock(impl_->mutex);
    return impl_->model.setFillingBankWords(words);
}

std::uint64_t UnitSimulator::completedBanks() const {
    std::lock_guard lock(impl_->mutex);
    impl_->model.catchUp();
    return impl_->model.completedBanks();
}

std::uint64_t UnitSimulator::overruns() const {
    std::lock_guard lock(impl_->mutex);
    impl_->model.catchUp();
    return impl_->model.overruns();
}

// Leaves a ready bank ready, so looking does not disturb what the host will read.
std::array<std::uint32_t, kBankWords> UnitSimulator::peekBank() const {
    std::lock_guard lock(impl_->mutex);
    impl_->model.catchUp();
    return impl_->model.peekBank();
}

// Replaces the previous fault together with its remaining skip and count.
void UnitSimulator::setFault(Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.setFault(fault);
}

void UnitSimulator::clearFault() { setFault(Fault{}); }

// Connections already open are left alone; just the listener closes or reopens.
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
        // The list can be cleared at once here, because queued tasks run before serve starts
        // walking it.
        s.clients.clear();
    });
}

void UnitSimulator::setPowered(bool on) {
    auto& s = *impl_;
    s.onServer([&s, on] {
        if (!on) {
            // Takes the mutex itself, so the lock for switching off the model comes after it.
            s.killLinks();
            s.clients.clear();
            std::lock_guard lock(s.mutex);
            s.model.switchOff();
            return;
        }
        // The registers are still as switchOff left them; a host has to configure the unit again.
        if (!s.listener.isOpen()) s.openListener();
        std::lock_guard lock(s.mutex);
        s.refuse = false;
        s.powered = true;
    });
}

bool UnitSimulator::powered() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->powered;
}

}  // namespace quelt::simulator
