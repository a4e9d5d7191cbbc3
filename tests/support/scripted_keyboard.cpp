/*
 * Feeds keys from a test to the platform, either at once or at a set clock moment. Timed keys wait
 * in a sorted list and move to the queue when the platform pumps or when the wait asks the
 * registered check. That check also gives the next key's moment, so a wait under the fake clock
 * can advance to it.
 */
#include "tests/support/scripted_keyboard.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <vector>

#include "platform/clock.h"
#include "platform/wait.h"
#include "tests/support/install.h"

namespace bbtest {

namespace {

using platform::Key;

class ScriptedKeys : public platform::KeyDevice {
public:
    void pump() override {
        watch();
        move_due_keys();
    }
    bool has_key() override { return !queue_.empty(); }
    bool take_key(Key* out) override {
        if (queue_.empty()) return false;
        *out = queue_.front();
        queue_.pop_front();
        return true;
    }
    void before_wait() override {
        // With no timed key left, nothing here could end the wait, so the test fails at once.
        if (timed_.empty()) throw std::logic_error("read_key: the scripted keyboard has no more keys");
        watch();
    }

    void push(Key k) {
        queue_.push_back(k);
        watch();
    }
    void push_at(std::int64_t at, Key k) {
        // upper_bound puts a key behind those of the same moment, so they keep the order of the
        // calls.
        auto it = std::upper_bound(timed_.begin(), timed_.end(), at,
                                   [](std::int64_t a, const Timed& t) { return a < t.at; });
        timed_.insert(it, Timed{at, k});
        watch();
    }
    void clear() {
        queue_.clear();
        timed_.clear();
    }
    void stop() {
        // An id from before a reset of the wait is stale and is only forgotten.
        if (check_id_ >= 0 && generation_ == platform::wait_generation()) platform::wait_remove_check(check_id_);
        check_id_ = -1;
        clear();
    }

private:
    struct Timed {
        std::int64_t at;
        Key key;
    };

    void move_due_keys() {
        if (timed_.empty()) return;
        std::int64_t t = platform::monotonic_ms();
        auto it = timed_.begin();
        while (it != timed_.end() && it->at <= t) queue_.push_back((it++)->key);
        timed_.erase(timed_.begin(), it);
    }

    // Registered once, and again after a test emptied the wait's sources.
    void watch() {
        if (check_id_ >= 0 && generation_ == platform::wait_generation()) return;
        generation_ = platform::wait_generation();
        check_id_ = platform::wait_add_check(
            [this] {
                // Due keys are moved here, inside the wait, so it ends as ready at the key's
                // moment.
                move_due_keys();
                return !queue_.empty();
            },
            [this]() -> std::int64_t { return timed_.empty() ? -1 : timed_.front().at; });
    }

    std::deque<Key> queue_;
    std::vector<Timed> timed_;   // kept in order of `at`
    int check_id_ = -1;
    unsigned generation_ = 0;
};

ScriptedKeys keys;

}  // namespace

void keyboard_use_script() {
    // Drops old keys and the old check; pump then registers a new one.
    keys.stop();
    install_one(&platform::Devices::keys, &keys, &keys);
    keys.pump();
}

void keyboard_use_terminal() {
    // Without this the check would stay registered, and leftover scripted keys would go on ending
    // waits.
    keys.stop();
    install_one(&platform::Devices::keys, nullptr, &keys);
}

void keyboard_push(Key k) { keys.push(k); }

void keyboard_push_text(std::string_view s) {
    // The cast keeps characters from 0x80 up from turning negative.
    for (char c : s) keys.push(platform::key_for_char(static_cast<std::uint8_t>(c)));
}

void keyboard_push_at(std::int64_t at_monotonic_ms, Key k) { keys.push_at(at_monotonic_ms, k); }

void keyboard_clear() { keys.clear(); }

}  // namespace bbtest
