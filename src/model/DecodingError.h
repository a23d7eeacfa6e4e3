#pragma once

#include <stdexcept>
#include <string>

namespace penvarro::model {

// Why a stored record could not be read. Readers of settings catch it and fall back to
// their defaults; it never leaves a getter.
class DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const std::string& description) : std::runtime_error(description) {}
};

} // namespace penvarro::model
