#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace penvarro::platform {

// The keys of one window while its keyboard changes hands (a file read into the shown tab, a
// new tab, a tab closing, a title field handing the caret to the text): a key goes where the
// user sees the keyboard going, in the order typed, or waits until that place can take it.
//
// Every key event of the window is offered here first, with whether the place it goes to is
// settling (not ready for typing yet). A key that finds it settling waits, and so does every
// key after it while any wait; once nothing is settling, release() hands the waiting keys back
// to be put into the window's event queue again in the order typed. Put back, they come by here
// once more and pass, unless one of them moved the keyboard again (the place settles anew): then
// they wait again, in order. A key that arrives before they have all come by waits behind them.
//
// A key that passed on to a web page may come back (the page hands back what it does not use):
// it passes again, never held, as the page has already had it. Each key is known by its
// identity (the toolkit's event, held alive while it is held or remembered).
//
// Free of the toolkit; main thread only.
class TypedKeyHold {
public:
    // One key event (a press or a release), held alive while it waits.
    using Key = std::shared_ptr<const void>;

    enum class Verdict {
        // The key goes on now.
        pass,
        // The key waits here.
        hold,
    };

    // Keys that may wait at most: beyond this many the place is taken as ready, so a place
    // that never becomes ready does not keep the keyboard for ever.
    static constexpr std::size_t maxHeld = 512;
    // Keys that passed and are remembered, for when a page hands one back.
    static constexpr std::size_t passedKept = 128;

    // `key` reaches the window; `settling` is true when the place it goes to cannot take it now.
    Verdict offer(const Key& key, bool settling);
    // True when keys wait and may go on now: nothing settles (`settling` false), or too many wait.
    bool mayRelease(bool settling) const;
    // The waiting keys, in the order typed, to be put back; until each has come by again (or
    // putBackEnded), later keys wait behind them.
    std::vector<Key> release();
    // Everything put back has been delivered: any that did not come by here was taken on its way.
    void putBackEnded();

    std::size_t held() const { return held_.size(); }
    bool isHolding() const { return !held_.empty(); }
    // True while keys put back are still on their way.
    bool isPuttingBack() const { return !puttingBack_.empty(); }

private:
    void remember(const Key& key);

    std::deque<Key> held_;
    std::deque<Key> puttingBack_;
    std::deque<Key> passed_;
    // Keys put back that wait again, at the front of held_.
    std::size_t reheld_ = 0;
    bool overflowed_ = false;
};

} // namespace penvarro::platform
