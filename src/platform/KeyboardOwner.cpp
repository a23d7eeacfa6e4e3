#include "platform/KeyboardOwner.h"

#include <algorithm>

namespace penvarro::platform {

const std::array<KeyHoldRule, keyHoldCount> keyHoldRules{{
    {KeyHold::commandRuns, "the window's command keys (asked)",
     "a command key typed before them has not run yet: it is with the page, or its command runs"},
    {KeyHold::windowCloses, "the window's close button (told, in the order typed)",
     "the window closes once the keys typed before its close button have reached the page"},
    {KeyHold::openRuns, "the window router (asked)", "an open runs that may change what the window shows"},
    {KeyHold::tabCloses, "the shown tab (asked)", "the shown tab is closing"},
    {KeyHold::fileRead, "the document's reading (asked)",
     "the shown file is being read, or another file is read into the shown tab"},
    {KeyHold::textOnItsWay, "the shown editor (asked)",
     "the shown text has not reached its editor, been committed there and taken the keyboard"},
    {KeyHold::pageWent, "the editor page (told)",
     "the page's web process ended: the keys it had not reported go back to the restored text first"},
    {KeyHold::titleField, "the title field (told, and asked while an edit of it is asked for)",
     "the title field is about to take the keyboard, or hands the caret to the text"},
    {KeyHold::keysBeforeClick, "a click in the window (told, in the order typed)",
     "the keys typed before a click have not all reached their place: the click comes after them"},
    {KeyHold::clickOnItsWay, "the display (told, when a button goes down over the window)",
     "a click in the window came before keys that reached the window already: a window manager holds it back"},
    {KeyHold::click, "the editor page (told)", "the page has not handled a click in the text yet"},
    {KeyHold::linkLookup, "the detail pane (told)", "a followed link's target is looked up on the disk"},
    {KeyHold::drop, "the editor view (told)", "files dropped on the text are being linked there"},
    {KeyHold::picturePaste, "the picture paste (told)", "a pasted picture is being stored and referenced"},
    {KeyHold::restOfText, "the shown editor (asked, for Ctrl+End, Shift+Ctrl+End and Ctrl+A)",
     "the rest of the shown text still arrives"},
}};

const KeyHoldRule& keyHoldRule(KeyHold hold) {
    return keyHoldRules[static_cast<std::size_t>(hold)];
}

struct KeyboardOwner::Told {
    std::array<int, keyHoldCount> count{};
    // The holds with a place in the order typed.
    std::array<int, keyHoldCount> after{};
    KeyboardOwner* owner = nullptr;
};

KeyboardOwner::KeyboardOwner(Ask ask) : ask_(std::move(ask)), told_(std::make_shared<Told>()) {
    told_->owner = this;
}

KeyboardOwner::~KeyboardOwner() {
    told_->owner = nullptr;
}

std::shared_ptr<void> KeyboardOwner::begin(KeyHold hold) {
    return token(hold, false);
}

std::shared_ptr<void> KeyboardOwner::beginAfterWaiting(KeyHold hold) {
    // Keys put back are on their way to the place before it: they are not held again for it.
    if (!toldHold(true)) ahead_ = held_.size();
    return token(hold, true);
}

std::shared_ptr<void> KeyboardOwner::token(KeyHold hold, bool after) {
    auto& counts = after ? told_->after : told_->count;
    ++counts[static_cast<std::size_t>(hold)];
    return std::shared_ptr<void>(new int(0), [told = told_, hold, after](void* token) {
        delete static_cast<int*>(token);
        --(after ? told->after : told->count)[static_cast<std::size_t>(hold)];
        if (!told->owner) return;
        if (after && !told->owner->toldHold(true)) told->owner->ahead_ = 0;
        if (told->owner->onHoldEnded) told->owner->onHoldEnded();
    });
}

std::optional<KeyHold> KeyboardOwner::toldHold(bool after) const {
    const auto& counts = after ? told_->after : told_->count;
    for (std::size_t i = 0; i < keyHoldCount; ++i) {
        if (counts[i] > 0) return static_cast<KeyHold>(i);
    }
    return std::nullopt;
}

std::optional<KeyHold> KeyboardOwner::holdBefore(const void* key) const {
    if (const auto told = toldHold(false)) return told;
    return ask_ ? ask_(key) : std::nullopt;
}

std::optional<KeyHold> KeyboardOwner::holdNow(const void* key) const {
    if (auto hold = holdBefore(key)) return hold;
    // The keys typed before a hold that has a place in the order typed go first.
    return ahead_ > 0 || !puttingBack_.empty() ? std::nullopt : toldHold(true);
}

KeyboardOwner::Verdict KeyboardOwner::offer(const Key& key, std::size_t typedAfter) {
    if (!key) return Verdict::pass;
    // One of those put back: it and any put back before it (taken on their way) are through.
    // A key before it may have moved the keyboard again (Escape in a title field): then it
    // waits once more, and the rest put back behind it come to wait after it.
    if (const auto back = std::find(puttingBack_.begin(), puttingBack_.end(), key); back != puttingBack_.end()) {
        puttingBack_.erase(puttingBack_.begin(), std::next(back));
        if (reheld_ > 0) {
            held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(reheld_), key);
            ++reheld_;
            if (toldHold(true)) ++ahead_;
            return Verdict::hold;
        }
        // Put back, it was typed before any hold with a place in the order typed.
        if (const auto why = holdBefore(key.get())) {
            // Ahead of any key typed later that waits already.
            held_.push_front(key);
            ++reheld_;
            if (toldHold(true)) ++ahead_;
            if (!waitingFor_) waitingFor_ = why;
            return Verdict::hold;
        }
        remember(key);
        return Verdict::pass;
    }
    // Waiting already (offered twice on its way), or handed back by the page that had it.
    if (std::find(held_.begin(), held_.end(), key) != held_.end()) return Verdict::hold;
    if (std::find(passed_.begin(), passed_.end(), key) != passed_.end()) return Verdict::pass;
    if (!held_.empty() || !puttingBack_.empty()) {
        holdKey(key, std::nullopt, typedAfter);
        return Verdict::hold;
    }
    if (const auto why = holdNow(key.get())) {
        holdKey(key, why);
        return Verdict::hold;
    }
    remember(key);
    return Verdict::pass;
}

void KeyboardOwner::holdKey(const Key& key, std::optional<KeyHold> why, std::size_t typedAfter) {
    // Never ahead of keys put back that wait again: they were typed before any that waits.
    const std::size_t at = held_.size() - std::min(typedAfter, held_.size() - reheld_);
    held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(at), key);
    // Typed before keys that go on ahead of a hold with a place in the order typed: so was it.
    if (at < ahead_) ++ahead_;
    if (!waitingFor_) waitingFor_ = why;
}

bool KeyboardOwner::mayRelease() const {
    return !held_.empty() && puttingBack_.empty() && !holdNow();
}

std::vector<KeyboardOwner::Key> KeyboardOwner::release() {
    // Behind a hold with a place in the order typed, only the keys typed before it go.
    const std::size_t count = toldHold(true) && ahead_ > 0 ? std::min(ahead_, held_.size()) : held_.size();
    std::vector<Key> keys(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    reheld_ = 0;
    ahead_ = 0;
    if (held_.empty()) waitingFor_.reset();
    puttingBack_.insert(puttingBack_.end(), keys.begin(), keys.end());
    return keys;
}

void KeyboardOwner::putBackEnded() {
    puttingBack_.clear();
}

void KeyboardOwner::giveBack(const std::vector<Key>& keys) {
    if (keys.empty()) return;
    held_.insert(held_.begin(), keys.begin(), keys.end());
    if (reheld_ > 0) reheld_ += keys.size();
    if (toldHold(true)) ahead_ += keys.size();
    // Not the page's any more: when they come by again they are typed anew.
    std::erase_if(passed_,
                  [&](const Key& passed) { return std::find(keys.begin(), keys.end(), passed) != keys.end(); });
}

KeyboardOwner::State KeyboardOwner::state() const {
    if (!puttingBack_.empty()) return State::puttingBack;
    return held_.empty() ? State::passing : State::holding;
}

void KeyboardOwner::remember(const Key& key) {
    passed_.push_back(key);
    while (passed_.size() > passedKept) passed_.pop_front();
}

} // namespace penvarro::platform
