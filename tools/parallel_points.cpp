// The block pipeline of the vorex point commands.
#include "tools/parallel_points.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <poll.h>
#endif

#include "tools/line_stream.h"

namespace vorex_tool {
namespace {

// Whether a read from the file may wait for input that is not there yet.
bool readMayWait(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 status;
    return _fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFREG) == 0;
#else
    pollfd ready = {fileno(file), POLLIN, 0};
    return poll(&ready, 1, 0) == 0;
#endif
}

constexpr uint32_t kNoReserve = UINT32_MAX;

// One line of a block: where its text and its output end, and how its output was written.
struct LineRecord {
    uint32_t inputEnd;     // end of its text in the block's input (it starts at the last end)
    uint32_t outputEnd;    // end of its output in the block's output
    uint32_t reserveAt;    // where its output reserved room for the values, or kNoReserve
    uint32_t reserveSize;  // how much
    bool tooLong;          // cut at the longest line (its text is not kept)
    bool readBefore;       // the input was read (and the output flushed) before it
};

// A message for standard error after a line of a block.
struct LineMessage {
    size_t line;  // index in the block
    bool unreadable;
    std::string text;
};

struct Block {
    unsigned long long firstLine = 0;  // the number of its first line
    std::string input;
    std::vector<LineRecord> lines;
    std::string output;
    std::vector<LineMessage> messages;
    bool converted = false;  // under the pipeline's lock
};

// A point of a block computed ahead of its line's output, for handlers that compute one
// point at a time whatever the thread.
struct ComputedPoint {
    double values[kMaxLineNumbers];
    size_t count;
    double results[kMaxLineNumbers];
    bool computed;
    std::string failure;
    std::string warning;
};

// Stands in for the handler while a block's lines are read the first time: keeps the values
// of each point and fails it without a reason, so that its output (thrown away) costs little.
class PointCollector final : public PointHandler {
  public:
    PointCollector(PointHandler& handler, std::vector<ComputedPoint>* points)
        : m_handler(handler), m_points(points) {}
    PointLayout layout() const override { return m_handler.layout(); }
    size_t outputCount() const override { return m_handler.outputCount(); }
    const ValueKind* outputKinds() const override { return m_handler.outputKinds(); }
    const char* const* outputNames() const override { return m_handler.outputNames(); }
    bool compute(const double* values, size_t count, double* /*results*/,
                 std::string* /*failure*/) override {
        m_points->emplace_back();
        ComputedPoint& point = m_points->back();
        for (size_t i = 0; i < count; ++i) point.values[i] = values[i];
        point.count = count;
        return false;
    }

  private:
    PointHandler& m_handler;
    std::vector<ComputedPoint>* m_points;
};

// Stands in for the handler while the lines are read the second time: gives each point as
// the handler computed it, with its failure or its warning.
class ComputedPoints final : public PointHandler {
  public:
    ComputedPoints(PointHandler& handler, const std::vector<ComputedPoint>& points)
        : m_handler(handler), m_points(points) {}
    PointLayout layout() const override { return m_handler.layout(); }
    size_t outputCount() const override { return m_handler.outputCount(); }
    const ValueKind* outputKinds() const override { return m_handler.outputKinds(); }
    const char* const* outputNames() const override { return m_handler.outputNames(); }
    bool compute(const double* /*values*/, size_t /*count*/, double* results,
                 std::string* failure) override {
        const ComputedPoint& point = m_points[m_next++];
        for (size_t i = 0; i < kMaxLineNumbers; ++i) results[i] = point.results[i];
        if (!point.computed) *failure = point.failure;
        m_warning = point.computed ? point.warning : std::string();
        return point.computed;
    }
    std::string takeWarning() override { return std::move(m_warning); }

  private:
    PointHandler& m_handler;
    const std::vector<ComputedPoint>& m_points;
    size_t m_next = 0;
    std::string m_warning;
};

class Pipeline {
  public:
    Pipeline(LineLoop* loop, std::vector<std::unique_ptr<PointHandler>> handlers)
        : m_loop(loop),
          m_handlers(std::move(handlers)),
          m_blocks(kBlocksPerThread * m_handlers.size()) {}

    // false when no converting thread starts.
    bool run();

  private:
    // A converting thread: converts blocks in turn until the end.
    void convertBlocks(PointHandler& handler);
    void convert(Block& block, PointHandler& handler);
    // The points of the block through the handler, all under m_computeLock.
    void computeAhead(Block& block, PointHandler& handler, std::vector<ComputedPoint>* points);

    // The calling thread's part: reading into blocks, and writing them in order.
    void readLines();
    Block& fillingBlock();
    void dispatch();
    void beforeRead();
    bool oldestConverted();
    void writeOldest();
    void writeConverted();
    void writeAll();
    void write(const Block& block);
    // The output has failed by the time a line would have been read in the one-thread loop.
    bool failedBeforeRead() const {
        return m_flushedForRead ? m_failedBeforeFlush : m_loop->out.failed();
    }

    LineLoop* m_loop;
    std::vector<std::unique_ptr<PointHandler>> m_handlers;
    std::vector<Block> m_blocks;  // a ring: block number n is m_blocks[n % size]
    std::vector<std::thread> m_threads;

    std::mutex m_lock;
    std::condition_variable m_toConvert;  // a block dispatched, or the end
    std::condition_variable m_converted;  // a block converted
    std::mutex m_computeLock;             // held computing a block's points one at a time
    unsigned long long m_dispatched = 0;  // blocks handed to the converting threads
    unsigned long long m_taken = 0;       // of them, blocks a converting thread took
    bool m_end = false;

    // The calling thread's own.
    unsigned long long m_written = 0;  // blocks written (or passed over after a failure)
    Block* m_filling = nullptr;        // the block being read into, dispatched next
    unsigned long long m_linesRead = 0;
    bool m_readFailed = false;   // a read error ended the input
    bool m_readPending = false;  // the input was read since the last line
    bool m_stopped = false;      // the output failed: no more lines are written
    // The output was flushed ahead for the next line's read (when the read could wait), and
    // whether it had failed before.
    bool m_flushedForRead = false;
    bool m_failedBeforeFlush = false;
};

bool Pipeline::run() {
    for (const std::unique_ptr<PointHandler>& handler : m_handlers) {
        try {
            m_threads.emplace_back([this, &handler] { convertBlocks(*handler); });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (m_threads.empty()) return false;
    readLines();
    dispatch();
    writeAll();
    // The one-thread loop asks for the line after the last only while the output stands.
    m_loop->readFailed = m_readFailed && !m_stopped && !failedBeforeRead();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_end = true;
    }
    m_toConvert.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    return true;
}

void Pipeline::convertBlocks(PointHandler& handler) {
    std::vector<ComputedPoint> points;
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_toConvert.wait(lock, [this] { return m_taken < m_dispatched || m_end; });
            if (m_taken == m_dispatched) return;
            block = &m_blocks[m_taken++ % m_blocks.size()];
        }
        if (handler.oneAtATime()) {
            // Computing a point at a time under a contended lock of the component costs more
            // than it saves: the block's points are computed together under one lock here.
            computeAhead(*block, handler, &points);
            ComputedPoints computed(handler, points);
            convert(*block, computed);
        } else {
            convert(*block, handler);
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            block->converted = true;
        }
        m_converted.notify_one();
    }
}

void Pipeline::computeAhead(Block& block, PointHandler& handler,
                            std::vector<ComputedPoint>* points) {
    points->clear();
    const std::string& inputName = m_loop->inputName;
    const StreamOptions& options = m_loop->options;
    PointCollector collector(handler, points);
    std::string ignored;  // the lines of points that all fail
    LineWriter out(&ignored);
    std::string message;
    size_t begin = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const LineRecord& record = block.lines[i];
        const std::string_view line(block.input.data() + begin, record.inputEnd - begin);
        begin = record.inputEnd;
        runLine(line, record.tooLong, block.firstLine + i, inputName, collector, options, out,
                &message);
    }
    std::lock_guard<std::mutex> lock(m_computeLock);
    for (ComputedPoint& point : *points) {
        point.computed = handler.compute(point.values, point.count, point.results, &point.failure);
        // As the line loop asks: after a point that was computed.
        if (point.computed) point.warning = handler.takeWarning();
    }
}

void Pipeline::convert(Block& block, PointHandler& handler) {
    // Read once a block: the calling thread counts lines beside them.
    const std::string& inputName = m_loop->inputName;
    const StreamOptions& options = m_loop->options;
    LineWriter out(&block.output);
    std::string message;
    size_t begin = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        LineRecord& record = block.lines[i];
        const std::string_view line(block.input.data() + begin, record.inputEnd - begin);
        begin = record.inputEnd;
        out.forgetReserve();
        const LineOutcome outcome = runLine(line, record.tooLong, block.firstLine + i, inputName,
                                            handler, options, out, &message);
        record.outputEnd = static_cast<uint32_t>(out.written());
        const bool reserved = out.reservedAt() != LineWriter::kNoReserve;
        record.reserveAt = reserved ? static_cast<uint32_t>(out.reservedAt()) : kNoReserve;
        record.reserveSize = reserved ? static_cast<uint32_t>(out.reservedSize()) : 0;
        if (outcome != LineOutcome::kWritten) {
            block.messages.push_back({i, outcome == LineOutcome::kUnreadable, message});
        }
    }
    out.flush();
}

void Pipeline::readLines() {
    LineReader reader(m_loop->input, [this] { beforeRead(); });
    std::string_view line;
    bool tooLong = false;
    while (!m_stopped && reader.next(&line, &tooLong)) {
        ++m_linesRead;
        // Files written by some editors start with a UTF-8 byte order mark.
        if (m_linesRead == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        Block& block = fillingBlock();
        if (block.lines.empty()) block.firstLine = m_linesRead;
        if (!tooLong) block.input.append(line.data(), line.size());
        block.lines.push_back(
            {static_cast<uint32_t>(block.input.size()), 0, kNoReserve, 0, tooLong, m_readPending});
        m_readPending = false;
        if (block.lines.size() == kBlockLines || block.input.size() >= kBlockBytes) dispatch();
    }
    m_readFailed = reader.failed();
}

Block& Pipeline::fillingBlock() {
    if (m_filling == nullptr) {
        while (m_dispatched - m_written == m_blocks.size()) writeOldest();
        m_filling = &m_blocks[m_dispatched % m_blocks.size()];
        m_filling->input.clear();
        m_filling->lines.clear();
        m_filling->output.clear();
        m_filling->messages.clear();
    }
    return *m_filling;
}

void Pipeline::dispatch() {
    if (m_filling == nullptr) return;
    m_filling = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_dispatched;
    }
    m_toConvert.notify_one();
    writeConverted();
}

void Pipeline::beforeRead() {
    m_readPending = true;
    if (!readMayWait(m_loop->input)) return;
    // The read may wait for the next line until the answers to the lines before it are seen.
    dispatch();
    writeAll();
    if (!m_flushedForRead) {
        m_failedBeforeFlush = m_loop->out.failed();
        m_flushedForRead = true;
    }
    m_loop->out.flush();
}

bool Pipeline::oldestConverted() { return m_blocks[m_written % m_blocks.size()].converted; }

void Pipeline::writeOldest() {
    Block& block = m_blocks[m_written % m_blocks.size()];
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_converted.wait(lock, [&block] { return block.converted; });
        block.converted = false;
    }
    if (!m_stopped) write(block);
    ++m_written;
}

void Pipeline::writeConverted() {
    while (m_written < m_dispatched) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!oldestConverted()) return;
        }
        writeOldest();
    }
}

void Pipeline::writeAll() {
    while (m_written < m_dispatched) writeOldest();
}

// The block's lines as the one-thread loop writes them: the output flushed before a line
// where the input was read, the room for the values reserved where it was, the output
// flushed before a message, and no line once the output has failed. A run of lines with none
// of these that fits in the room left is written at once.
void Pipeline::write(const Block& block) {
    LineWriter& out = m_loop->out;
    const char* const text = block.output.data();
    const size_t count = block.lines.size();
    size_t at = 0;
    size_t message = 0;
    const auto plain = [&](size_t i) {
        return !block.lines[i].readBefore &&
               (message == block.messages.size() || block.messages[message].line != i);
    };
    size_t i = 0;
    while (i < count) {
        size_t end = i;
        const size_t room = out.room();
        while (end < count && plain(end) &&
               block.lines[end].outputEnd - at + block.lines[end].reserveSize <= room) {
            ++end;
        }
        if (end > i) {
            if (out.failed()) {
                m_stopped = true;
                return;
            }
            const size_t last = block.lines[end - 1].outputEnd;
            out.write(std::string_view(text + at, last - at));
            at = last;
            for (; i < end; ++i) m_loop->progress.update(++m_loop->lines);
            continue;
        }
        const LineRecord& record = block.lines[i];
        if (record.readBefore ? failedBeforeRead() : out.failed()) {
            m_stopped = true;
            return;
        }
        if (record.readBefore) {
            if (!m_flushedForRead) out.flush();
            m_flushedForRead = false;
        }
        m_loop->progress.update(++m_loop->lines);
        if (record.reserveAt != kNoReserve) {
            out.write(std::string_view(text + at, record.reserveAt - at));
            out.commit(out.reserve(record.reserveSize));
            at = record.reserveAt;
        }
        out.write(std::string_view(text + at, record.outputEnd - at));
        at = record.outputEnd;
        if (message < block.messages.size() && block.messages[message].line == i) {
            if (block.messages[message].unreadable) ++m_loop->unreadable;
            out.flush();  // keep the output in step with the message
            m_loop->progress.clear();
            std::fputs(block.messages[message].text.c_str(), m_loop->errors);
            ++message;
        }
        ++i;
    }
}

}  // namespace

bool runLinesInParallel(LineLoop* loop, unsigned threads, const HandlerMaker& makeHandler) {
    std::vector<std::unique_ptr<PointHandler>> handlers;
    while (handlers.size() < threads) {
        std::unique_ptr<PointHandler> handler = makeHandler();
        if (!handler) break;
        handlers.push_back(std::move(handler));
    }
    if (handlers.size() < 2) return false;
    Pipeline pipeline(loop, std::move(handlers));
    return pipeline.run();
}

}  // namespace vorex_tool
