// The line loop of the vorex point commands on several converting threads.
//
// The calling thread reads the input in blocks of lines and hands each block to the first
// converting thread that is free; that thread writes the block's output lines into memory
// with a handler of its own (one cache or geometry object per thread on the command's
// transformer); the calling thread writes the blocks out in input order. At most
// kBlocksPerThread blocks per converting thread are under way at once: a block waits to be
// read until the oldest one has been written, so memory stays bounded for any input.
//
// The run is the one-thread loop's byte for byte: its output lines, its messages on standard
// error at the same places among them, the lines counted, the exit status. The output is
// handed to the file by the same calls in the same order, so that even an output that fails
// part way (a full disk) stops the run after the same line, with the same messages before.
// Before a read from an input that has nothing ready (a terminal, a pipe from a program that
// waits for answers), every line read so far is converted and written first.
//
// A handler whose points the component computes one at a time whatever the thread
// (PointHandler::oneAtATime) would meet the other threads on the component's lock at every
// point: its thread reads the block's lines once for their values, computes all the block's
// points under one lock of the pipeline's, and reads the lines again to write them.
#pragma once

#include <cstddef>

#include "tools/point_stream.h"

namespace vorex_tool {

// Lines in a block, and the input bytes after which a block is closed sooner.
constexpr size_t kBlockLines = 4096;
constexpr size_t kBlockBytes = 512 * 1024;
// Blocks under way (read and not yet written) per converting thread.
constexpr size_t kBlocksPerThread = 2;

// Runs the lines of loop's input through `threads` converting threads, each with a handler
// made by makeHandler, counting in *loop as the one-thread loop does. false, having read
// nothing, when fewer than two handlers can be made or no thread can be started: the caller
// then runs the loop on its own.
bool runLinesInParallel(LineLoop* loop, unsigned threads, const HandlerMaker& makeHandler);

}  // namespace vorex_tool
