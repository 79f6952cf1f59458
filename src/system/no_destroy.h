// Holder for program-wide service objects that must outlive every other
// object of the program: constructed at constant-initialisation time and
// never destroyed, so the destructors of the run driver's managers may still
// use them at exit.
#pragma once

template <class T>
union NoDestroy {
    T value;
    constexpr NoDestroy() : value() {}
    ~NoDestroy() {}
};
