// SingleInstance of SingleInstance.h, on QLockFile and QLocalServer.
#include "platform/appshell/qt/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <chrono>
#include <exception>
#include <thread>

#include <sys/un.h>

#include "platform/appshell/InstanceMessages.h"
#include "platform/appshell/Launcher.h"
#include "platform/foundation/Log.h"
#include "platform/system/Paths.h"

namespace zarn::kit {

struct SingleInstance::Impl {
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
    std::function<void()> handler;
    std::function<void(const std::string&)> openHandler;

    // Drains the whole queue, since several connections may be waiting by the time the signal is
    // handled.
    void accept() {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            // The socket is the server's child; it goes when the peer hangs up, misbehaves or idles.
            auto reader = std::make_shared<InstanceMessageReader>();
            // The lambda shares ownership of the reader, so a line split over two arrivals keeps
            // its first half until the rest comes.
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] { read(*socket, *reader); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The two seconds count from acceptance and are not extended by traffic. With the
            // socket as context, the timer dies with it.
            QTimer::singleShot(std::chrono::seconds(2), socket, [socket] { socket->abort(); socket->deleteLater(); });
            // Bytes that arrived before readyRead was connected may raise no further signal, so
            // they are read here.
            if (socket->bytesAvailable() > 0) read(*socket, *reader);
        }
    }

    // Collects the complete lines first and acts on them afterwards, in order. Lines gathered
    // before a malformed part are still carried out; only then is the connection dropped.
    void read(QLocalSocket& socket, InstanceMessageReader& reader) {
        std::vector<std::string> lines;
        bool ok = true;
        while (ok && socket.bytesAvailable() > 0) {
            char buf[256];
            const qint64 n = socket.read(buf, sizeof buf);
            if (n <= 0) break;
            ok = reader.feed(std::string_view(buf, size_t(n)), lines);
        }
        for (const std::string& line : lines) {
            // The slash in the prefix admits absolute paths only, and substr(5) keeps it: "open
            // /tmp/a.txt" yields "/tmp/a.txt". A relative path falls through and is logged as an
            // ignored message.
            if (line.rfind("open /", 0) == 0) {
                const std::string path = line.substr(5);
                if (!openHandler) {
                    Log::format("Not opening \"%s\": nothing here opens files", path.c_str());
                    continue;
                }
                // Handlers run inside a Qt slot, where an exception must not escape into the event
                // loop. Catching per line also lets the lines after a failed one run.
                try {
                    openHandler(path);
                } catch (const std::exception& e) {
                    Log::format("Open handler failed: %s", e.what());
                } catch (...) {
                    Log::line("Open handler failed");
                }
                continue;
            }
            if (line != "activate") {
                Log::format("Ignoring instance message \"%s\"", line.c_str());
                continue;
            }
            if (!handler) continue;
            try {
                handler();
            } catch (const std::exception& e) {
                Log::format("Activation handler failed: %s", e.what());
            } catch (...) {
                Log::line("Activation handler failed");
            }
        }
        if (!ok) {
            Log::line("Dropping an instance connection that sent a malformed message");
            socket.abort();
            socket.deleteLater();
        }
    }
};

SingleInstance::SingleInstance(std::string identifier) : m_identifier(std::move(identifier)), m_impl(std::make_unique<Impl>()) {}

// The socket goes before the lock. Released first, the lock would let a successor start listening
// under the same name, and closing here could then remove its socket file.
SingleInstance::~SingleInstance() {
    if (m_impl->server) {
        m_impl->server->close();
        m_impl->server.reset();
    }
    if (m_impl->lock) m_impl->lock->unlock();
}

bool SingleInstance::isClaimed() const { return m_impl->server != nullptr; }

void SingleInstance::setActivationHandler(std::function<void()> handler) { m_impl->handler = std::move(handler); }

void SingleInstance::setOpenHandler(std::function<void(const std::string&)> handler) {
    m_impl->openHandler = std::move(handler);
}

SingleInstance::Claim SingleInstance::claim(const std::vector<std::string>& openPaths) {
    // A repeated claim changes nothing, and its openPaths are not used.
    if (isClaimed()) return Claim::First;
    if (!Launcher::isValidIdentifier(m_identifier)) {
        Log::format("Refusing single instance \"%s\": not a bundle identifier", m_identifier.c_str());
        return Claim::Failed;
    }
    std::string error;
    const std::optional<std::string> runtime = paths::RuntimeFolder(&error);
    if (!runtime) {
        Log::format("Cannot check for a running %s: %s", m_identifier.c_str(), error.c_str());
        return Claim::Failed;
    }
    const std::string socketPath = *runtime + "/" + m_identifier + ".instance";
    // The path needs room for its terminating zero, hence >=. With a sun_path of 108 bytes, as on
    // Linux, 107 characters pass and 108 are refused.
    if (socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
        Log::format("Cannot check for a running %s: socket path longer than %zu bytes: %s", m_identifier.c_str(),
                    sizeof(sockaddr_un{}.sun_path) - 1, socketPath.c_str());
        return Claim::Failed;
    }

    auto lock = std::make_unique<QLockFile>(QString::fromStdString(*runtime + "/" + m_identifier + ".lock"));
    lock->setStaleLockTime(0);  // held for the whole run; only a dead owner makes it stale
    if (!lock->tryLock(0)) {
        // LockFailedError means that another process holds the lock; other errors, such as a
        // folder that cannot be written, say nothing about a running instance.
        if (lock->error() != QLockFile::LockFailedError) {
            Log::format("Cannot take the lock of %s in %s", m_identifier.c_str(), runtime->c_str());
            return Claim::Failed;
        }
        // The owner may still be starting: its socket comes right after its lock.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        LaunchStatus status = Launcher::activate(m_identifier, openPaths);
        // Only NotFound is retried, every 50 ms until the deadline; any other status ends the wait
        // at once.
        while (status == LaunchStatus::NotFound && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = Launcher::activate(m_identifier, openPaths);
        }
        if (status != LaunchStatus::Activated)
            Log::format("%s is already running but did not take the activation", m_identifier.c_str());
        // Returned even when the activation did not get through: the lock is held elsewhere, so
        // this process must not run as a second instance.
        return Claim::AnotherRuns;
    }

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(socketPath);
    QLocalServer::removeServer(name);  // left by an instance that died; we hold the lock
    if (!server->listen(name)) {
        Log::format("Cannot listen on %s: %s", socketPath.c_str(), server->errorString().toStdString().c_str());
        lock->unlock();
        return Claim::Failed;
    }
    Impl* impl = m_impl.get();
    // The server is the connection's context and Impl owns the server, so the raw pointer is not
    // used after Impl is gone.
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [impl] { impl->accept(); });
    // Stored only once listening has succeeded, so isClaimed() never reports a half-made claim and
    // a failed one can be tried again.
    m_impl->lock = std::move(lock);
    m_impl->server = std::move(server);
    return Claim::First;
}

}  // namespace zarn::kit
