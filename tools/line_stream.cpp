// Buffered line input and output for the vorex tool.
#include "tools/line_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vorex_tool {
namespace {

// Reads what the file has ready, up to size bytes, without waiting for more once some
// arrived (a terminal hands over one typed line); 0 at the end, -1 on an error.
long readSome(std::FILE* file, char* into, size_t size) {
#ifdef _WIN32
    const unsigned int asked = size > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(size);
    return _read(_fileno(file), into, asked);
#else
    for (;;) {
        const ssize_t got = ::read(fileno(file), into, size);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
#endif
}

}  // namespace

LineReader::LineReader(std::FILE* file, LineWriter* flushBeforeRead)
    : m_file(file), m_flushBeforeRead(flushBeforeRead), m_buffer(new char[kLongestLine + 1]) {}

LineReader::LineReader(std::FILE* file, std::function<void()> beforeRead)
    : m_file(file),
      m_flushBeforeRead(nullptr),
      m_beforeRead(std::move(beforeRead)),
      m_buffer(new char[kLongestLine + 1]) {}

bool LineReader::fill() {
    if (m_atEnd) return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == kLongestLine + 1) return false;  // full: the caller cuts the line
    if (m_flushBeforeRead != nullptr) m_flushBeforeRead->flush();
    if (m_beforeRead) m_beforeRead();
    const long got = readSome(m_file, m_buffer.get() + m_end, kLongestLine + 1 - m_end);
    if (got <= 0) {
        m_atEnd = true;
        m_failed = got < 0;
        return false;
    }
    m_end += static_cast<size_t>(got);
    return true;
}

bool LineReader::next(std::string_view* line, bool* tooLong) {
    for (;;) {
        char* const begin = m_buffer.get() + m_begin;
        const size_t held = m_end - m_begin;
        char* const newline = static_cast<char*>(std::memchr(begin, '\n', held));
        if (m_skipping) {
            if (newline != nullptr) {
                m_begin += static_cast<size_t>(newline - begin) + 1;
                m_skipping = false;
                continue;
            }
            m_begin = m_end;
            if (!fill()) return false;
            continue;
        }
        if (newline != nullptr) {
            *line = std::string_view(begin, static_cast<size_t>(newline - begin));
            *tooLong = false;
            m_begin += line->size() + 1;
            return true;
        }
        if (held > kLongestLine) {
            // No line end within the longest line: hand out its start, skip the rest.
            *line = std::string_view(begin, kLongestLine);
            *tooLong = true;
            m_begin += kLongestLine;
            m_skipping = true;
            return true;
        }
        if (!fill()) {
            if (m_begin == m_end || m_failed) return false;
            // The last line has no line end.
            *line = std::string_view(m_buffer.get() + m_begin, m_end - m_begin);
            *tooLong = false;
            m_begin = m_end;
            return true;
        }
    }
}

LineWriter::LineWriter(std::FILE* file) : m_file(file), m_buffer(new char[kBlockSize]) {}

LineWriter::LineWriter(std::string* memory)
    : m_file(nullptr), m_memory(memory), m_buffer(new char[kBlockSize]) {}

void LineWriter::write(std::string_view text) {
    while (!text.empty()) {
        if (m_used == kBlockSize) flush();
        const size_t part = std::min(text.size(), kBlockSize - m_used);
        std::memcpy(m_buffer.get() + m_used, text.data(), part);
        m_used += part;
        text.remove_prefix(part);
    }
}

bool LineWriter::flush() {
    if (m_memory != nullptr) {
        m_memory->append(m_buffer.get(), m_used);
        m_used = 0;
        return true;
    }
    // A stream may take a failed write as written; its error flag says so all the same.
    if (!m_failed && m_used > 0 &&
        (std::fwrite(m_buffer.get(), 1, m_used, m_file) != m_used || std::ferror(m_file) != 0)) {
        m_failed = true;
    }
    m_used = 0;
    if (!m_failed && std::fflush(m_file) != 0) m_failed = true;
    return !m_failed;
}

}  // namespace vorex_tool
