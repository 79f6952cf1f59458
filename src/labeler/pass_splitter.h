// Hands parts of one labelling or binning pass to threads that have nothing
// else to do, so that a phone's pass need not wait for one core when other
// cores are idle. A split pass gives exactly the labels, moves and bins of
// the pass in one piece: every vector is labelled on its own, and the bins
// hold integer sums.
#pragma once

#include <cstdint>
#include <functional>

class PassSplitter {
  public:
    virtual ~PassSplitter() = default;
    // The threads that could take a part now; 0 runs passes in one piece.
    virtual int Idle() const = 0;
    // The fewest vectors worth a part of their own.
    virtual int32_t MinPart() const = 0;
    // Runs part(0) to part(parts - 1), part 0 on this thread, and returns
    // when all have ended. A part must not throw.
    virtual void Run(int parts, const std::function<void(int)>& part) = 0;
};
