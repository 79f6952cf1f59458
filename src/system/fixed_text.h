// FixedText<N>: a text field of fixed capacity N bytes, the terminator
// included. Values that do not fit are never cut silently: Assign refuses
// them, and AssignOption ends the run with a message naming the option.
#pragma once

#include <cstddef>
#include <cstring>

class FixedTextBase {
  public:
    // Ends the run with code 2: "ERROR: Value of <name> is <n> characters
    // long, at most <capacity - 1> are allowed".
    [[noreturn]] static void RefuseTooLong(const char* name, size_t length, size_t capacity);
};

template <size_t N>
class FixedText : public FixedTextBase {
    static_assert(N >= 1);

  public:
    static constexpr size_t kCapacity = N;

    constexpr FixedText() = default;
    constexpr explicit FixedText(const char* init) {
        size_t i = 0;
        for (; init[i] != '\0' && i + 1 < N; ++i) text_[i] = init[i];
        text_[i] = '\0';
    }

    static bool Fits(const char* value) { return std::strlen(value) < N; }

    // Copies value when it fits; returns false and leaves the field unchanged otherwise.
    bool Assign(const char* value) {
        size_t len = std::strlen(value);
        if (len >= N) return false;
        std::memcpy(text_, value, len + 1);
        return true;
    }

    // Copies value, or ends the run when it does not fit.
    void AssignOption(const char* value, const char* name) {
        if (!Assign(value)) RefuseTooLong(name, std::strlen(value), N);
    }

    const char* c_str() const { return text_; }
    char* data() { return text_; }
    bool operator==(const char* other) const { return std::strcmp(text_, other) == 0; }

  private:
    char text_[N] = {};
};
