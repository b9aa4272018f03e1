/*
 * Applies a setup package to the units in a chain of main-loop steps. check reads the package and
 * builds the list of targets; start posts applyNext, which hands one write at a time to the
 * worker; each result comes back to applied, which moves on to the next target or ends the recall.
 * After the last target come settle, askUnsupported and finish. The step state belongs to the main
 * thread, while the job slot and stop flag are shared with the worker under m_lock. Posted
 * callbacks hold weak pointers, so a shared_ptr must own the recall.
 */
#include "App/shell/OVSetupRecall.h"

#include <algorithm>
#include <filesystem>

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioManagedObject.h"
#include "App/Model/OVUtilities.h"
#include "App/shell/OVPause.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/UserDefaults.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

std::string ovsetup::stringKey(const std::shared_ptr<Object>& o, const char* key) {
    if (!o) return {};
    const Value v = o->valueForKey(key);
    return v.isString() ? v.asString() : std::string();
}

std::shared_ptr<Object> ovsetup::objectKey(const std::shared_ptr<Object>& o, const char* key) {
    if (!o) return nullptr;
    const Value v = o->valueForKey(key);
    return v.isObject() ? v.asObject() : nullptr;
}

namespace {

using ovsetup::objectKey;
using ovsetup::stringKey;

// Empty fields are kept, so there is one field more than there are separators: "a__b" gives three
// and an empty string gives one. Callers rely on an exact count of three.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // The search resumes past the inserted text, so a replacement that contains the searched text
    // can't loop forever. The searched text must not be empty.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
    return s;
}

// Cuts at the last dot only: "a.b.plist" gives "a.b". A name whose only dot comes first, such as
// ".x", stays whole.
std::string stem(const std::string& fileName) {
    const std::string last = std::filesystem::path(fileName).filename().string();
    const size_t dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

// The package's items, recursively, in a sorted order (so runs repeat).
std::vector<std::filesystem::path> packageItems(const std::string& package) {
    std::vector<std::filesystem::path> items;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(package, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        items.push_back(it->path());
    // Callers take the first item with a matching name, so this order also settles which of two
    // same-named files in different folders is used.
    std::sort(items.begin(), items.end());
    return items;
}

// Why a unit's settings file cannot be applied as it stands, or "" when it can be tried.
std::string unreadableSettings(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "it is not a file";
    if (!PlistFile::readDict(path)) return "it is not a settings file (it cannot be read as a property list)";
    return {};
}

// The device whose settings file a peripheral's recall uses: its own, else its system's.
std::shared_ptr<Object> settingsDevice(const std::shared_ptr<Object>& p) {
    // A peripheral with neither a file name nor a system is returned itself, and check then lists
    // it as unsupported.
    if (stringKey(p, "preferenceFileName").empty())
        if (auto system = objectKey(p, "systemDevice")) return system;
    return p;
}

void readAgainNow(const std::shared_ptr<Object>& d) {
    if (auto device = std::dynamic_pointer_cast<OVAudioDeviceModel>(d); device && !device->isDeleted()) {
        device->removePropertyObservers(true);
        device->reinitialize(true);
    }
}

// The preference, per model UID, that keeps the recall-not-supported question away.
const std::string kDoNotShowUnsupported = "DoNotShowRecallUnsupportedDialogForModelUID_";

// The share of the whole recall each step ends at.
constexpr double kAppliedShare = 0.45, kSettledShare = 0.9;

}  // namespace

OVSetupRecall::OVSetupRecall(std::string packagePath, std::shared_ptr<const Objects> peripherals, Questions& questions)
    : m_package(std::move(packagePath)), m_peripherals(std::move(peripherals)), m_questions(questions) {}

OVSetupRecall::~OVSetupRecall() {
    {
        // Setting the flag under the lock keeps the worker from missing the wake-up between
        // testing its condition and going to sleep. A write not yet picked up is dropped; the join
        // waits for one already running.
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_job = nullptr;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

OVSetupRecall::Objects OVSetupRecall::recalledDevices() const {
    Objects out;
    for (const auto& t : m_targets) out.push_back(t.device);
    return out;
}

// Goes over the peripherals twice: the first pass only validates, the second builds the plan, so a
// refusal leaves no targets and m_checked false. The lists are cleared first, which lets check run
// again on the same recall.
bool OVSetupRecall::check(std::string* refusal) {
    m_checked = false;
    m_storedModes.clear();
    m_cardList.clear();
    m_targets.clear();
    m_unsupported.clear();
    m_missingMode.clear();
    auto addMode = [&](const std::string& entry) {
        const auto f = split(entry, '_');
        // The third field is the unit key and the first its mode: "A_B_C" files mode "A" under key
        // "C". Entries with another field count are left out.
        if (f.size() == 3) m_storedModes[f[2]].push_back(f[0]);
    };
    // 1. The modes stored per unit key.
    const std::string listPath = (std::filesystem::path(m_package) / "sorvithAIMDeviceList.plist").string();
    std::error_code ec;
    // The list is optional: without it, or when it can't be read, the check goes on with
    // m_cardList empty.
    if (std::filesystem::exists(listPath, ec)) {
        if (auto list = PlistFile::readArray(listPath)) {
            // The list comes from the user's package: only strings count.
            for (const auto& v : *list) {
                if (!v.isString()) continue;
                m_cardList.push_back(v.asString());
                addMode(v.asString());
            }
        }
    }
    const auto items = packageItems(m_package);
    for (const auto& item : items) {
        const std::string s = stem(item.filename().string());
        if (s.find("Sorvith I_O") == std::string::npos) continue;
        // A file name can't hold a slash, so it spells the unit with an underscore. That has to be
        // turned back before the split, or it would count as a separator and give a fourth field.
        addMode(replaceAll(s, "Sorvith I_O", "Sorvith I/O"));
    }

    // 2. Every file the recall would apply is looked at before any is: one that is no settings
    // file refuses the setup while nothing has reached a unit.
    const Objects none;
    const Objects& peripherals = m_peripherals ? *m_peripherals : none;
    for (const auto& p : peripherals) {
        if (!p) continue;
        const std::string fileName = stringKey(settingsDevice(p), "preferenceFileName");
        if (fileName.empty()) continue;
        for (const auto& item : items) {
            // Matches the name alone, at any depth in the package. A file that isn't there is no
            // refusal; the second pass notes it as missing.
            if (item.filename().string() != fileName) continue;
            if (const std::string why = unreadableSettings(item.string()); !why.empty()) {
                Log::format("consolia: the setup %s is refused: %s: %s", m_package.c_str(), item.filename().c_str(),
                            why.c_str());
                if (refusal)
                    *refusal = "The settings file \"" + item.filename().string() + "\" in this setup cannot be applied: " +
                               why + ".";
                return false;
            }
            break;
        }
    }

    // The plan: per peripheral the device that recalls, its file once per device, and what is
    // missing or cannot recall.
    for (const auto& p : peripherals) {
        if (!p) continue;
        const std::shared_ptr<Object> d = settingsDevice(p);
        const std::string fileName = stringKey(d, "preferenceFileName");
        if (fileName.empty()) {
            m_unsupported.push_back(d);
            continue;
        }
        bool found = std::any_of(m_targets.begin(), m_targets.end(), [&](const Target& t) { return t.device == d; });
        if (!found) {
            for (const auto& item : items) {
                if (item.filename().string() != fileName) continue;
                Target target{d, item.string(), {}};
                // The write is obtained here, on the main thread, and applyNext later hands just
                // this callable to the worker. A device of another class leaves it empty, and
                // applyNext then sets the value itself.
                if (auto model = std::dynamic_pointer_cast<OVAudioManagedObject>(d))
                    target.write = model->detachedWrite("recallPreferenceFile", Value(item.string()));
                m_targets.push_back(std::move(target));
                found = true;
                break;
            }
        }
        // A peripheral recalled through its system is also looked up by its own deviceUID: when
        // the package's list lacks it, it counts as missing settings even if the system's file was
        // found.
        if (d != p && stringKey(p, "deviceUID").find("Sorvith I/O") != std::string::npos) {
            const std::string uid = stringKey(p, "deviceUID");
            if (std::find(m_cardList.begin(), m_cardList.end(), uid) == m_cardList.end()) m_missingMode.push_back(p);
        }
        if (!found) m_missingMode.push_back(d);
    }
    m_progress = Progress{Step::Checked, 0, m_targets.size(), 0};
    m_checked = true;
    return true;
}

void OVSetupRecall::start(ProgressHandler progress, Completion done) {
    m_onProgress = std::move(progress);
    m_onDone = std::move(done);
    // An earlier check is optional: start runs one itself when none has passed. m_running is set
    // before the refusal is posted, because finish ignores a recall that isn't running.
    if (!m_checked) {
        std::string refusal;
        if (!check(&refusal)) {
            m_running = true;
            std::weak_ptr<OVSetupRecall> weak = weak_from_this();
            MainThread::performLater([weak, refusal] {
                if (auto self = weak.lock()) self->finish(false, refusal);
            });
            return;
        }
    }
    m_running = true;
    m_next = 0;
    m_progress.step = Step::Applying;
    std::weak_ptr<OVSetupRecall> weak = weak_from_this();
    MainThread::performLater([weak] {
        if (auto self = weak.lock(); self && self->m_running) self->applyNext();
    });
}

void OVSetupRecall::cancel(const std::string& why) {
    if (!m_running) return;
    {
        std::lock_guard lock(m_lock);
        m_job = nullptr;
    }
    m_pause.invalidate();
    m_tick.invalidate();
    // A write under way still ends; its result finds the recall finished.
    finish(false, why);
}

void OVSetupRecall::whenIdle(std::function<void()> idle) {
    if (!m_writing) {
        if (idle) MainThread::performLater(std::move(idle));
        return;
    }
    m_idle = std::move(idle);
}

void OVSetupRecall::report() {
    if (m_onProgress) m_onProgress(m_progress);
}

// Sends off the target at m_next and returns; applied advances the index and calls in again. With
// no targets it goes straight to settle, so the division below never sees a zero size.
void OVSetupRecall::applyNext() {
    if (!m_running) return;
    if (m_next >= m_targets.size()) {
        m_progress.fraction = kAppliedShare;
        settle();
        return;
    }
    m_progress.applied = m_next;
    m_progress.fraction = kAppliedShare * double(m_next) / double(m_targets.size());
    report();
    const size_t index = m_next;
    Target& target = m_targets[index];
    if (!target.write) {
        // A device with no write of its own to hand over (the custom-property bridge): here.
        target.device->setValue("recallPreferenceFile", Value(target.file));
        // An object of another class has no status to ask for and counts as a success with 0. The
        // result is posted so that it reaches applied on a later turn, as a worker's does.
        auto model = std::dynamic_pointer_cast<OVAudioManagedObject>(target.device);
        const int32_t status = model ? model->lastWriteStatus("recallPreferenceFile") : 0;
        std::weak_ptr<OVSetupRecall> weak = weak_from_this();
        MainThread::performLater([weak, index, status] {
            if (auto self = weak.lock()) self->applied(index, status);
        });
        return;
    }
    {
        // Job and index change together under the lock, so the worker reports each result under
        // the index of the job it took. The thread starts with the first detached write and is
        // reused for later ones.
        std::lock_guard lock(m_lock);
        m_job = target.write;
        m_jobIndex = index;
        if (!m_worker.joinable()) m_worker = std::thread([this] { workerLoop(); });
    }
    // The worker may already be at the job, but its result comes through the main loop, so applied
    // can't run before this flag is set.
    m_writing = true;
    m_wake.notify_all();
}

void OVSetupRecall::workerLoop() {
    // The loop reaches members through this, which holds because the destructor joins the thread.
    // A posted result may arrive after that, so it carries a weak pointer.
    std::weak_ptr<OVSetupRecall> weak = weak_from_this();
    for (;;) {
        std::function<int32_t()> job;
        size_t index = 0;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop) return;
            job = std::move(m_job);
            // A moved-from std::function is in an unspecified state; without this the wait could
            // wake for a job already taken.
            m_job = nullptr;
            index = m_jobIndex;
        }
        int32_t status = 0;
        // An exception leaving the thread would end the program, so it becomes -1, which applied
        // treats as a refusal. The lock is already released, so cancel needn't wait out a long
        // write.
        try {
            status = job();
        } catch (...) {
            status = -1;
        }
        // The main thread may be gone with the application: the post is then dropped.
        MainThread::post([weak, index, status] {
            if (auto self = weak.lock()) self->applied(index, status);
        });
    }
}

void OVSetupRecall::applied(size_t index, int32_t status) {
    // The writing flag and the idle callback are dealt with even when the recall was cancelled;
    // only after that is a late result dropped.
    if (index == m_jobIndex) m_writing = false;
    if (!m_writing && m_idle) {
        auto idle = std::move(m_idle);
        m_idle = nullptr;
        MainThread::performLater(std::move(idle));
    }
    if (!m_running || index != m_next) return;
    const Target& target = m_targets[index];
    if (status != 0) {
        // The unit's server looks at every value before it applies any: a refused file changed
        // nothing there. Those recalled before it show what their units now hold.
        const std::filesystem::path file(target.file);
        Log::format("consolia: the setup %s is refused: %s: the unit answered %d", m_package.c_str(),
                    file.filename().c_str(), int(status));
        Objects recalled;
        for (size_t i = 0; i < index; ++i) recalled.push_back(m_targets[i].device);
        readAgain(recalled);
        finish(false, "The settings file \"" + file.filename().string() +
                          "\" in this setup cannot be applied: the unit refused it (a value out of range or of the "
                          "wrong type, or the settings of another model).");
        return;
    }
    // applyNext returns before the next result comes in, so these calls don't nest however many
    // targets there are.
    ++m_next;
    m_progress.applied = m_next;
    applyNext();
}

std::string OVSetupRecall::missingModeText() const {
    // Gives the three fields of the deviceUID or, when it doesn't split into three, those of the
    // settings file's name with the slash put back. Both may fail, so callers test the size.
    auto fields = [](const std::shared_ptr<Object>& dev) {
        auto f = split(stringKey(dev, "deviceUID"), '_');
        if (f.size() != 3) f = split(replaceAll(stem(stringKey(dev, "preferenceFileName")), "Sorvith I_O", "Sorvith I/O"), '_');
        return f;
    };
    std::string partA = "No settings were found in this file for Sorvith I/O(s) in the current audio interface mode(s):\n";
    for (const auto& dev : m_missingMode) {
        if (stringKey(dev, "deviceUID").find("Sorvith I/O") == std::string::npos) continue;
        const auto f = fields(dev);
        if (f.size() == 3) partA += "* Sorvith IO " + stringKey(dev, "prefix") + " - " + f[0] + "\n";
    }
    std::string partB = "Settings HAVE been stored in this file for Sorvith I/O(s) in these audio interface modes:\n";
    bool lines = false;
    if (m_peripherals) {
        for (const auto& p : *m_peripherals) {
            if (!p || stringKey(p, "deviceUID").find("Sorvith I/O") == std::string::npos) continue;
            const auto f = fields(p);
            if (f.size() != 3) continue;
            // Looks up the key under which check filed the stored modes. Modes "A" and "B" make a
            // line ending in " - A, B".
            auto it = m_storedModes.find(f[2]);
            if (it == m_storedModes.end() || it->second.empty()) continue;
            partB += "* Sorvith IO " + stringKey(p, "prefix");
            for (size_t i = 0; i < it->second.size(); ++i) partB += (i == 0 ? " - " : ", ") + it->second[i];
            partB += "\n";
            lines = true;
        }
    }
    const std::string text =
        partA +
        "\n        To save settings in this Brevant setup file for the current audio interface mode(s) click OK.\n"
        "        Next, make the desired settings changes and choose File > Save.\n\n" +
        (lines ? partB + "\n" : std::string()) +
        "        To recall stored settings,  quit Brevant, set Sorvith I/O(s) to one of the stored audio interface\n"
        "        modes listed, then reopen the Brevant Setup file.";
    return replaceAll(text, "VoskwaveHD", "Tesmor HD");
}

void OVSetupRecall::settle() {
    m_progress.step = Step::Settling;
    m_progress.applied = m_targets.size();
    report();
    std::weak_ptr<OVSetupRecall> weak = weak_from_this();
    if (!m_missingMode.empty()) {
        // Asked on the loop: the window keeps drawing behind the question.
        m_questions.tellModesChanged(
            "The audio interface mode of one or more Sorvith I/Os has changed since this Brevant Setup file was saved",
            missingModeText());
        if (!m_running) return;  // cancelled while the question was up
        m_progress.fraction = kSettledShare;
        askUnsupported();
        return;
    }
    // The units settle while the window runs; the bar moves meanwhile.
    m_settleStarted = Clock::now();
    // The recall owns this timer, so a strong pointer captured here would keep the recall alive
    // through its own member.
    m_tick = Timer::repeating(0.1, [weak] {
        auto self = weak.lock();
        if (!self || !self->m_running) return;
        // With 1 of the 3 seconds gone, the fraction is 0.45 + 0.45 / 3 = 0.6. The clamp holds it
        // at 0.9 when a tick comes late.
        const double part = std::clamp((Clock::now() - self->m_settleStarted) / kSettleSeconds, 0.0, 1.0);
        self->m_progress.fraction = kAppliedShare + (kSettledShare - kAppliedShare) * part;
        self->report();
    });
    m_pause = OVPause::after(kSettleSeconds, [weak] {
        auto self = weak.lock();
        if (!self || !self->m_running) return;
        // Stopped before the question comes up: the main loop runs on behind it, and ticks would
        // keep reporting.
        self->m_tick.invalidate();
        self->m_progress.fraction = kSettledShare;
        self->askUnsupported();
    });
}

void OVSetupRecall::askUnsupported() {
    report();
    if (!m_unsupported.empty()) {
        std::string message = "Recall is not supported for the following device(s):";
        // One model not yet silenced is enough to ask, and the message then names all the
        // unsupported devices, the silenced ones included.
        bool ask = false;
        for (const auto& d : m_unsupported) {
            message += "\n* " + stringKey(d, "name");
            if (OVUtilities::getIntegerUserPreference(kDoNotShowUnsupported + stringKey(d, "modelUID"), 0,
                                                      &UserDefaults::standard()) == 0)
                ask = true;
        }
        if (ask) {
            const bool never = m_questions.tellRecallUnsupported(message);
            // Stored before the running test, so the answer is kept even when the recall was
            // cancelled while the question was up.
            if (never)
                for (const auto& d : m_unsupported)
                    OVUtilities::setIntegerUserPreference(kDoNotShowUnsupported + stringKey(d, "modelUID"), 1,
                                                          &UserDefaults::standard());
            if (!m_running) return;
        }
    }
    m_progress.step = Step::Reading;
    report();
    readAgain(recalledDevices());
    finish(true, {});
}

void OVSetupRecall::readAgain(const Objects& devices) {
    for (const auto& d : devices) readAgainNow(d);
}

void OVSetupRecall::finish(bool ok, const std::string& refusal) {
    // Success, refusal and cancel all end here. Clearing the flag before report means the
    // completion runs once per start, even if the progress handler calls cancel.
    if (!m_running) return;
    m_running = false;
    m_pause.invalidate();
    m_tick.invalidate();
    m_progress.step = Step::Finished;
    if (ok) m_progress.fraction = 1;
    report();
    // The completion may let go of this recall: it runs last.
    auto keep = shared_from_this();
    auto done = std::move(m_onDone);
    m_onDone = nullptr;
    m_onProgress = nullptr;
    if (done) done(ok, refusal);
}
