#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace penvarro::settings {

// One stored setting as a control shows it: how to read its value and how to store a value the
// user chose. A pane's model makes them over its stored keys (with their defaults and their
// notifications); SettingsForm::bind ties one to a control.
template <class Value>
struct SettingKey {
    std::function<Value()> read;
    std::function<void(const Value&)> write;
};

// A key over an object's getter and setter, as the settings objects declare them.
template <class Object, class Value>
SettingKey<Value> memberKey(Object& object, Value (Object::*get)() const, void (Object::*set)(Value)) {
    return {[&object, get] { return (object.*get)(); }, [&object, set](const Value& value) { (object.*set)(value); }};
}

// A drop-down's key over a setting with a fixed list of options (value and label, in the order
// shown): it reads as the position of the stored value, the first when that is not listed, and
// choosing a position stores its option's value.
template <class Value>
SettingKey<std::size_t> optionKey(std::vector<std::pair<Value, std::string>> options, SettingKey<Value> key) {
    auto shared = std::make_shared<const std::vector<std::pair<Value, std::string>>>(std::move(options));
    return {[shared, read = std::move(key.read)] {
                const Value stored = read();
                for (std::size_t i = 0; i < shared->size(); ++i) {
                    if ((*shared)[i].first == stored) return i;
                }
                return std::size_t{0};
            },
            [shared, write = std::move(key.write)](const std::size_t& index) {
                if (index < shared->size()) write((*shared)[index].first);
            }};
}

} // namespace penvarro::settings
