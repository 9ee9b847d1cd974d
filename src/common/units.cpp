#include "common/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/stop.h"

namespace kav::units {

namespace {

// Input is read in chunks as the lines are needed. Each line is copied into
// the next slot of a ring shared by all input units, so that the view handed
// out stays valid while the caller reads the further lines of one record (a
// time level of the boundary series spans up to 134 lines).
constexpr std::size_t CHUNK = 1 << 12;
constexpr unsigned RING = 256;

struct InputBuffer {
  char chunk[CHUNK];               // the chunk read last
  std::size_t cpos = 0, cend = 0;  // the unread part of the chunk
  bool eof = false;
  bool unterminated = false;  // the line read last ended the file without a line end
  std::string last;           // the line read last, for diagnostics
  std::string heading;        // the heading line skipped last
  int heading_for = -1;       // number of the line that follows it
};

std::string g_ring[RING];
unsigned g_ring_next = 0;

struct UnitFile {
  std::string name;
  bool input = false;
  std::unique_ptr<InputBuffer> in;
  int lineno = 0;
  // output (and the file being read)
  std::FILE* fp = nullptr;
  std::string buf;
  bool failed = false;  // a write of this output failed (reported once)
  // The file opened (device and inode) and where its name comes from.
  dev_t dev = 0;
  ino_t ino = 0;
  std::string origin;
};

// Output lines are gathered per unit and written in blocks of up to this
// size (a line longer than a block is written alone); the stream itself is
// unbuffered, so a line is held in memory once only. A unit's block grows
// with what it is given, from a small start: the many units that write a few
// lines keep a few kB each.
constexpr std::size_t FLUSH_AT = 1 << 16;
constexpr std::size_t FIRST_BLOCK = 1 << 10;

std::unique_ptr<UnitFile> g_units[MAX_UNIT + 1];

UnitFile* find(int unit) {
  if (unit < 0 || unit > MAX_UNIT) return nullptr;
  return g_units[unit].get();
}

std::string trimmed(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == '\0')) --n;
  return std::string(name.substr(0, n));
}

// A unit as diagnostics name it; station file J is unit 40+J of the listings.
std::string describe(int unit, const std::string& name) {
  if (unit > STATION_BASE && unit <= MAX_UNIT)
    return "unit " + std::to_string(40 + unit - STATION_BASE) + " (file \"" + name +
           "\" of output station " + std::to_string(unit - STATION_BASE) + ")";
  return "unit " + std::to_string(unit) + " (file \"" + name + "\")";
}

// The reason of the last failed system call, as text.
std::string reason_of(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

[[noreturn]] void unit_fault(int unit, const std::string& name, const std::string& what) {
  fatal(STATUS_RECORD, describe(unit, name) + ": " + what);
}

void check_unit(int unit) {
  if (unit < 0 || unit > MAX_UNIT)
    fatal(STATUS_INDEX, "unit number " + std::to_string(unit) + " outside the unit table");
}

// A write, flush or close of an output failed: the output is dropped (what
// it still held cannot be written either) and the run ends at once.
[[noreturn]] void write_fault(int unit, UnitFile& u, const char* what, int err) {
  u.failed = true;
  u.buf.clear();
  fatal(STATUS_WRITE, describe(unit, u.name) + ": " + what + ": " + reason_of(err));
}

// Writes the lines gathered for an output; a short write ends the run.
void write_bytes(int unit, UnitFile& u, std::string_view bytes) {
  if (!bytes.empty() && u.fp && !u.failed) {
    errno = 0;
    const std::size_t n = std::fwrite(bytes.data(), 1, bytes.size(), u.fp);
    if (n != bytes.size()) write_fault(unit, u, "the output cannot be written", errno);
  }
}

void write_out(int unit, UnitFile& u) {
  write_bytes(unit, u, u.buf);
  u.buf.clear();
}

// Writes what an output still holds and closes it. Returns "" or what failed.
std::string close_output(int unit, UnitFile& u) {
  std::string failure;
  if (!u.failed && !u.buf.empty()) {
    errno = 0;
    const std::size_t n = std::fwrite(u.buf.data(), 1, u.buf.size(), u.fp);
    if (n != u.buf.size())
      failure = describe(unit, u.name) + ": the output cannot be written: " + reason_of(errno);
  }
  u.buf.clear();
  errno = 0;
  const bool flushed = std::fflush(u.fp) == 0 && !std::ferror(u.fp);
  const int ferr = errno;
  const bool closed = std::fclose(u.fp) == 0;
  const int cerr = errno;
  u.fp = nullptr;
  if (failure.empty() && !u.failed) {
    if (!flushed)
      failure = describe(unit, u.name) + ": the output cannot be flushed: " + reason_of(ferr);
    else if (!closed)
      failure = describe(unit, u.name) + ": the output cannot be closed: " + reason_of(cerr);
  }
  if (!failure.empty()) u.failed = true;
  return failure;
}

std::string stdout_failure() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return "standard output cannot be written: " + reason_of(errno);
  return "";
}

// What a file that is not a regular one is, for the diagnostic.
const char* kind_of(mode_t m) {
  if (S_ISDIR(m)) return "a directory";
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  if (S_ISSOCK(m)) return "a socket";
  return "not a regular file";
}

std::string described(int unit, const UnitFile& u) {
  return describe(unit, u.name) + (u.origin.empty() ? "" : ", named by " + u.origin);
}

// A unit just opened against every other open unit: one file for an output
// and another unit loses what one of them writes.
void check_clash(int unit, const UnitFile& u) {
  for (int k = 0; k <= MAX_UNIT; ++k) {
    const UnitFile* o = k == unit ? nullptr : find(k);
    if (!o || !o->fp || o->dev != u.dev || o->ino != u.ino) continue;
    if (u.input && o->input) continue;  // two inputs may share a file
    fatal(STATUS_FILESET, described(k, *o) + ", and " + described(unit, u) +
                              ", are one file: an output must not name an input or another "
                              "output");
  }
}

void install(int unit, std::unique_ptr<UnitFile> u) {
  const UnitFile& ref = *u;
  g_units[unit] = std::move(u);
  try {
    check_clash(unit, ref);
  } catch (...) {
    std::fclose(g_units[unit]->fp);  // nothing was written to it
    g_units[unit].reset();
    throw;
  }
}

}  // namespace

void open_existing(int unit, std::string_view raw, std::string_view origin) {
  check_unit(unit);
  std::string name = trimmed(raw);
  close(unit);
  // Opened without waiting (a FIFO without a writer would block the open),
  // then read as a regular file only: a device or a FIFO may never end.
  const int fd =
      name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) unit_fault(unit, name, "the input file does not exist or cannot be read");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string what = kind_of(st.st_mode);
    ::close(fd);
    unit_fault(unit, name,
               "the input is " + what + ", not a regular file" +
                   (origin.empty() ? std::string() : " (named by " + std::string(origin) + ")") +
                   ": an input must be a file of cards");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* fp = ::fdopen(fd, "rb");
  if (!fp) {
    ::close(fd);
    unit_fault(unit, name, "the input file cannot be read");
  }
  std::setvbuf(fp, nullptr, _IONBF, 0);
  auto u = std::make_unique<UnitFile>();
  u->name = name;
  u->input = true;
  u->fp = fp;
  u->in = std::make_unique<InputBuffer>();
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  u->origin = origin;
  install(unit, std::move(u));
}

void open_created(int unit, std::string_view raw, std::string_view origin) {
  check_unit(unit);
  std::string name = trimmed(raw);
  close(unit);
  if (name.empty())
    fatal(STATUS_WRITE,
          describe(unit, name) + ": the output file cannot be created: the name is blank");
  // Opened without truncating it: the file is compared with the other open
  // units first, and emptied only when it is no other unit's file.
  errno = 0;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    fatal(STATUS_WRITE,
          describe(unit, name) + ": the output file cannot be created: " + reason_of(err));
  }
  std::FILE* fp = ::fdopen(fd, "wb");
  if (!fp) {
    const int err = errno;
    ::close(fd);
    fatal(STATUS_WRITE,
          describe(unit, name) + ": the output file cannot be created: " + reason_of(err));
  }
  std::setvbuf(fp, nullptr, _IONBF, 0);
  auto u = std::make_unique<UnitFile>();
  u->name = name;
  u->fp = fp;
  u->buf.reserve(FIRST_BLOCK);
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  u->origin = origin;
  install(unit, std::move(u));
  // Written from its start (a device has no length to cut).
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    write_fault(unit, *g_units[unit], "the output file cannot be emptied", err);
  }
}

bool is_open(int unit) { return find(unit) != nullptr; }

void close(int unit) {
  UnitFile* u = find(unit);
  if (!u) return;
  std::string failure;
  if (u->fp) {
    if (u->input)
      std::fclose(u->fp);
    else
      failure = close_output(unit, *u);
  }
  g_units[unit].reset();
  if (!failure.empty()) fatal(STATUS_WRITE, failure);
}

const std::string& file_name(int unit) {
  static const std::string none;
  UnitFile* u = find(unit);
  return u ? u->name : none;
}

bool try_next_line(int unit, std::string_view& line) {
  UnitFile* u = find(unit);
  if (!u || !u->input) unit_fault(unit, u ? u->name : "", "the unit is not open for reading");
  InputBuffer& b = *u->in;
  std::string& text = g_ring[g_ring_next++ % RING];
  text.clear();
  bool any = false;
  bool ended = false;  // a line feed ended the line
  for (;;) {
    if (b.cpos == b.cend) {
      if (b.eof) break;
      b.cpos = 0;
      b.cend = std::fread(b.chunk, 1, CHUNK, u->fp);
      if (b.cend < CHUNK) {
        if (std::ferror(u->fp)) unit_fault(unit, u->name, "the input file cannot be read");
        b.eof = true;
      }
      continue;
    }
    any = true;
    const char* from = b.chunk + b.cpos;
    const std::size_t avail = b.cend - b.cpos;
    const void* nl = std::memchr(from, '\n', avail);
    if (nl) {
      const std::size_t n = static_cast<const char*>(nl) - from;
      text.append(from, std::min(n, MAX_LINE + 3));
      b.cpos += n + 1;
      ended = true;
      break;
    }
    text.append(from, avail);
    b.cpos = b.cend;
    if (text.size() > MAX_LINE + 2) break;  // too long: not read further
  }
  if (!any) return false;
  // The carriage returns before the line feed belong to the line end (CR LF,
  // and CR CR LF as a file converted twice leaves it).
  while (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > MAX_LINE)
    unit_fault(unit, u->name,
               "line " + std::to_string(u->lineno + 1) + " is longer than " +
                   std::to_string(MAX_LINE) +
                   " characters: the file is no deck of cards (a line of a deck holds 80 columns)");
  line = text;
  ++u->lineno;
  b.unterminated = !ended;
  b.last.assign(line);
  return true;
}

void mark_heading(int unit) {
  UnitFile* u = find(unit);
  if (!u || !u->in) return;
  u->in->heading = u->in->last;
  u->in->heading_for = u->lineno + 1;
}

bool heading_before(int unit, int line, std::string& text) {
  UnitFile* u = find(unit);
  if (!u || !u->in || u->in->heading_for != line) return false;
  text = u->in->heading;
  return true;
}

bool line_unterminated(int unit) {
  UnitFile* u = find(unit);
  return u && u->in && u->in->unterminated;
}

std::string_view next_line(int unit) {
  std::string_view line;
  if (!try_next_line(unit, line)) {
    UnitFile* u = find(unit);
    unit_fault(unit, u->name,
               "end of file after line " + std::to_string(u->lineno) + " where a record is needed");
  }
  return line;
}

int line_number(int unit) {
  UnitFile* u = find(unit);
  return u ? u->lineno : 0;
}

std::string_view last_line(int unit) {
  UnitFile* u = find(unit);
  return u && u->in ? std::string_view(u->in->last) : std::string_view();
}

void put_line(int unit, std::string_view text) {
  if (unit == UNIT_CONSOLE) {
    console(text);
    return;
  }
  UnitFile* u = find(unit);
  if (!u || u->input) {
    check_unit(unit);
    fatal(STATUS_RECORD, "unit " + std::to_string(unit) + " is not open for writing");
  }
  if (u->buf.size() + text.size() + 2 > FLUSH_AT) write_out(unit, *u);
  u->buf.append(text);
  u->buf.append("\r\n", 2);
}

void put_block(int unit, std::string_view lines) {
  UnitFile* u = find(unit);
  if (!u || u->input || unit == UNIT_CONSOLE) {
    check_unit(unit);
    fatal(STATUS_RECORD, "unit " + std::to_string(unit) + " is not open for writing");
  }
  if (u->buf.size() + lines.size() > FLUSH_AT) {
    write_out(unit, *u);
    if (lines.size() > FLUSH_AT) return write_bytes(unit, *u, lines);  // written as it stands
  }
  u->buf.append(lines);
}

void console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  if (std::ferror(stdout)) [[unlikely]] {
    const std::string why = reason_of(errno);
    std::clearerr(stdout);
    fatal(STATUS_WRITE, "standard output cannot be written: " + why);
  }
}

void flush_all() {
  for (int k = 0; k <= MAX_UNIT; ++k) {
    UnitFile* u = find(k);
    if (!u || !u->fp || u->input) continue;
    write_out(k, *u);
    errno = 0;
    if (std::fflush(u->fp) != 0 || std::ferror(u->fp))
      write_fault(k, *u, "the output cannot be flushed", errno);
  }
  const std::string out = stdout_failure();
  if (!out.empty()) fatal(STATUS_WRITE, out);
}

std::vector<std::string> close_all_checked() {
  std::vector<std::string> failures;
  for (int k = 0; k <= MAX_UNIT; ++k) {
    UnitFile* u = find(k);
    if (!u) continue;
    if (u->fp) {
      if (u->input) {
        std::fclose(u->fp);
      } else {
        std::string f = close_output(k, *u);
        if (!f.empty()) failures.push_back(std::move(f));
      }
    }
    g_units[k].reset();
  }
  std::string out = stdout_failure();
  if (!out.empty()) failures.push_back(std::move(out));
  return failures;
}

void close_all() { close_all_checked(); }

void reset() {
  for (auto& u : g_units) {
    if (u && u->fp) std::fclose(u->fp);
    u.reset();
  }
}

}  // namespace kav::units
