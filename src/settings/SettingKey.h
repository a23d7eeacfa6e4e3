#pragma once

#include <functional>

namespace penvarro::settings {

// One stored setting as a control shows it: how to read its value and how to store a value the
// user chose. A pane's model makes them over its stored keys (with their defaults and their
// notifications); SettingsForm::bind ties one to a control.
template <class Value>
struct SettingKey {
    std::function<Value()> read;
    std::function<void(const Value&)> write;
};

} // namespace penvarro::settings
