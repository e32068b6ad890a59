// Base of every exception the program throws for its own failures.
#pragma once

#include <stdexcept>

namespace quillet {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quillet
