// Buffered line input and output over stdio files for the vorex tool, in constant memory:
// the reader holds one block of the input and hands out lines as views into it; the writer
// collects output lines and writes them in blocks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorex_tool {

class LineWriter;

// Lines of a file (read through its descriptor, not its stdio buffer), without their '\n' (a '\r'
// before it stays). A line longer than kLongestLine is cut there: the cut part is handed out once,
// marked as too long, and the rest of it is skipped.
class LineReader {
  public:
    static constexpr size_t kLongestLine = 65536;  // bytes, without the terminator

    // file stays the caller's. Before each read from the file, flushBeforeRead (when given)
    // is flushed, so that answers to typed lines appear before the next one is waited for.
    explicit LineReader(std::FILE* file, LineWriter* flushBeforeRead = nullptr);
    // The same with beforeRead called before each read from the file.
    LineReader(std::FILE* file, std::function<void()> beforeRead);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line; false at the end of the input or after a read error. The view stays
    // valid until the next call.
    bool next(std::string_view* line /* OUT */, bool* tooLong /* OUT */);

    // A read error ended the input.
    bool failed() const { return m_failed; }

  private:
    // Reads more input after the held part; false when nothing more came.
    bool fill();

    std::FILE* m_file;
    LineWriter* m_flushBeforeRead;
    std::function<void()> m_beforeRead;
    std::unique_ptr<char[]> m_buffer;  // kLongestLine + 1 bytes
    size_t m_begin = 0;                // first unread byte
    size_t m_end = 0;                  // end of the held bytes
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_skipping = false;  // discarding the rest of a line that was too long
};

// Output lines collected in a block and written to a file; the first failed write is kept
// and later writes are dropped.
//
// A writer may collect into memory instead, for output that is made on one thread and
// written to the file on another: the same calls on a file writer then give the same
// writes to the file, with its blocks written at the same points (tools/parallel_points.h).
// For that it keeps where its last reserve was and for how much room.
class LineWriter {
  public:
    static constexpr size_t kBlockSize = 65536;
    static constexpr size_t kNoReserve = static_cast<size_t>(-1);

    explicit LineWriter(std::FILE* file);
    // Collects into *memory: flush appends the collected bytes to it.
    explicit LineWriter(std::string* memory);
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Room for at least size bytes (at most kBlockSize) at the returned position; hand the
    // end of what was written there to commit.
    char* reserve(size_t size) {
        if (kBlockSize - m_used < size) flush();
        if (m_memory != nullptr) {
            m_reservedAt = m_memory->size() + m_used;
            m_reservedSize = size;
        }
        return m_buffer.get() + m_used;
    }
    void commit(const char* end) { m_used = static_cast<size_t>(end - m_buffer.get()); }

    void write(std::string_view text);
    void writeLine(std::string_view text) {
        write(text);
        write("\n");
    }

    // Writes the collected bytes and flushes the file; false once any write has failed.
    bool flush();
    bool failed() const { return m_failed; }
    // Bytes that can be written before the collected ones are written out.
    size_t room() const { return kBlockSize - m_used; }

    // In memory: the bytes written so far, collected or not.
    size_t written() const { return m_memory->size() + m_used; }
    // In memory: the offset (in written bytes) and the size of the last reserve since
    // forgetReserve, kNoReserve for none.
    size_t reservedAt() const { return m_reservedAt; }
    size_t reservedSize() const { return m_reservedSize; }
    void forgetReserve() { m_reservedAt = kNoReserve; }

  private:
    std::FILE* m_file;
    std::string* m_memory = nullptr;
    size_t m_reservedAt = kNoReserve;
    size_t m_reservedSize = 0;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
    bool m_failed = false;
};

}  // namespace vorex_tool
