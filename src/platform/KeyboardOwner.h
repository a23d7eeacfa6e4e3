#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace penvarro::platform {

// Why the keys of a window wait: each is a state of the window's keyboard owner. The place the
// user sees the keyboard going (the text, the title field, the find field, an alert) cannot take
// a key yet, or a key typed before still has to reach its place first.
enum class KeyHold : std::uint8_t {
    commandRuns,
    windowCloses,
    openRuns,
    tabCloses,
    fileRead,
    textOnItsWay,
    pageWent,
    titleField,
    keysBeforeClick,
    clickOnItsWay,
    click,
    linkLookup,
    drop,
    picturePaste,
    restOfText,
};
inline constexpr std::size_t keyHoldCount = 15;

// One row of the table of holds.
struct KeyHoldRule {
    KeyHold hold;
    // Who may hold, and why (for the log). A holder either tells the owner (KeyboardOwner::begin,
    // until it drops the token) or is asked whenever a key comes and while keys wait
    // (KeyboardOwner::Ask).
    const char* holder;
    const char* why;
};

// The one table of who may hold a window's keys and why, in the order the holds are looked at.
// No hold ends on a clock: the keys wait for as long as their place needs, however slow, and
// go on in the order typed once it is ready.
extern const std::array<KeyHoldRule, keyHoldCount> keyHoldRules;
const KeyHoldRule& keyHoldRule(KeyHold hold);

// The owner of one window's keyboard: every key event of the window is offered here first, in
// the order typed, before any widget of the window sees it. A key goes on while nothing holds;
// from the first key that meets a hold, that key and every key after it wait, until no hold is
// left: then release() hands the waiting keys back to be put into the window's event queue
// again, in the order typed. Put back, they come by here once more and pass, unless one of them
// moved the keyboard again (a hold began anew): then they wait again, in order. A key that
// arrives before they have all come by waits behind them. Nothing is dropped, nothing released
// while a hold is in force, however many keys wait.
//
// The states: passing (nothing waits), holding (keys wait for `waitingFor()`), putting back (the
// keys released are on their way back through the window). A key that passed on to a web page
// may come back (the page hands back what it does not use): it passes again, never held, as the
// page has already had it. Each key is known by its identity (the toolkit's event, held alive
// while it is held or remembered).
//
// Free of the toolkit; main thread only.
class KeyboardOwner {
public:
    // One key event (a press or a release), held alive while it waits.
    using Key = std::shared_ptr<const void>;
    // The first asked hold in force for `key` (null when the keys that wait ask whether they may
    // go on), or none.
    using Ask = std::function<std::optional<KeyHold>(const void* key)>;

    enum class Verdict {
        // The key goes on now.
        pass,
        // The key waits here.
        hold,
    };
    enum class State { passing, holding, puttingBack };

    // Keys that passed and are remembered, for when a page hands one back.
    static constexpr std::size_t passedKept = 128;

    explicit KeyboardOwner(Ask ask = {});
    ~KeyboardOwner();
    KeyboardOwner(const KeyboardOwner&) = delete;
    KeyboardOwner& operator=(const KeyboardOwner&) = delete;

    // `key` reaches the window. `typedAfter`: how many of the keys that wait now were typed after
    // it (a click a window manager held back reaches the window after the keys typed after it):
    // it waits ahead of them.
    Verdict offer(const Key& key, std::size_t typedAfter = 0);
    // A told hold: the keys wait until the token returned is dropped (and no other hold is in
    // force). The token may outlive the owner.
    [[nodiscard]] std::shared_ptr<void> begin(KeyHold hold);
    // A told hold with a place in the order typed (a click on the window's close button): the
    // keys that wait now are typed before it and go on as their own holds end; only the keys
    // offered from now on wait for it too.
    [[nodiscard]] std::shared_ptr<void> beginAfterWaiting(KeyHold hold);
    // How many of the waiting keys were typed before such a hold and have not gone on yet.
    std::size_t keysAhead() const { return ahead_; }
    // The hold in force for `key` (null: for the keys that wait), told ones first, or none.
    std::optional<KeyHold> holdNow(const void* key = nullptr) const;
    // True when keys wait and may go on now: nothing holds, and nothing put back is on its way.
    bool mayRelease() const;
    // The waiting keys, in the order typed, to be put back; until each has come by again (or
    // putBackEnded), later keys wait behind them.
    std::vector<Key> release();
    // Everything put back has been delivered: any that did not come by here was taken on its way.
    void putBackEnded();
    // Keys that passed and never reached their place (an editor page went with them): they wait
    // again, ahead of every key that waits now, as they were typed before those.
    void giveBack(const std::vector<Key>& keys);

    State state() const;
    std::size_t held() const { return held_.size(); }
    // The keys that wait, in the order they go on.
    const std::deque<Key>& waiting() const { return held_; }
    bool isHolding() const { return !held_.empty(); }
    // True while keys put back are still on their way.
    bool isPuttingBack() const { return !puttingBack_.empty(); }
    // The hold the waiting keys met first (none while nothing waits).
    std::optional<KeyHold> waitingFor() const { return waitingFor_; }

    // Told when a told hold ends: the keys that wait may go on (on a later turn).
    std::function<void()> onHoldEnded;

private:
    struct Told;
    std::shared_ptr<void> token(KeyHold hold, bool after);
    std::optional<KeyHold> toldHold(bool after) const;
    // The hold in force for keys typed before any hold with a place in the order typed.
    std::optional<KeyHold> holdBefore(const void* key) const;
    void remember(const Key& key);
    void holdKey(const Key& key, std::optional<KeyHold> why, std::size_t typedAfter = 0);

    Ask ask_;
    // Shared with the tokens of told holds, which may outlive the owner.
    std::shared_ptr<Told> told_;
    std::deque<Key> held_;
    std::deque<Key> puttingBack_;
    std::deque<Key> passed_;
    // Keys put back that wait again, at the front of held_.
    std::size_t reheld_ = 0;
    // Waiting keys typed before the holds that have a place in the order typed.
    std::size_t ahead_ = 0;
    std::optional<KeyHold> waitingFor_;
};

} // namespace penvarro::platform
