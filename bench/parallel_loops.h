// Perfectly parallel loops: each thread runs the same fixed work, nothing is
// shared and nothing goes to memory. Their speed-up on threads against one
// thread shows what the machine gives at that moment. On a shared host the
// figure falls when other guests take cores (the scalar chain) or share the
// cores' vector units with our threads (the vector loop); no program scales
// past it then.
#pragma once

struct LoopFigures {
    double scalar = 0.0;  // one chain of dependent multiply-adds per thread
    double vector = 0.0;  // eight independent chains of vector multiply-adds
};

// The speed-ups of both loops on threads, against one thread.
LoopFigures ParallelLoops(int threads);
