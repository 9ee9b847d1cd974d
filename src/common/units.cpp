#include "common/units.h"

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
  char chunk[CHUNK];  // the chunk read last
  std::size_t cpos = 0, cend = 0;  // the unread part of the chunk
  bool eof = false;
  std::string last;  // the line read last, for diagnostics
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
};

// Output lines are gathered per unit and written in blocks of this size; the
// stream itself is unbuffered, so a line is held in memory once only.
constexpr std::size_t FLUSH_AT = 1 << 11;

std::unique_ptr<UnitFile> g_units[MAX_UNIT + 1];

UnitFile* find(int unit) {
  if (unit < 0 || unit > MAX_UNIT) return nullptr;
  return g_units[unit].get();
}

std::string trimmed(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  return std::string(name.substr(0, n));
}

[[noreturn]] void unit_fault(int unit, const std::string& name, const std::string& what) {
  fatal(STATUS_RECORD, "unit " + std::to_string(unit) + " (file \"" + name + "\"): " + what);
}

void check_unit(int unit) {
  if (unit < 0 || unit > MAX_UNIT)
    fatal(STATUS_INDEX, "unit number " + std::to_string(unit) + " outside the unit table");
}

void write_out(UnitFile& u) {
  if (!u.buf.empty() && u.fp) {
    std::fwrite(u.buf.data(), 1, u.buf.size(), u.fp);
  }
  u.buf.clear();
}

}  // namespace

void open_existing(int unit, std::string_view raw) {
  check_unit(unit);
  std::string name = trimmed(raw);
  close(unit);
  std::FILE* fp = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
  if (!fp) unit_fault(unit, name, "the input file does not exist or cannot be read");
  std::setvbuf(fp, nullptr, _IONBF, 0);
  auto u = std::make_unique<UnitFile>();
  u->name = name;
  u->input = true;
  u->fp = fp;
  u->in = std::make_unique<InputBuffer>();
  g_units[unit] = std::move(u);
}

void open_created(int unit, std::string_view raw) {
  check_unit(unit);
  std::string name = trimmed(raw);
  close(unit);
  std::FILE* fp = name.empty() ? nullptr : std::fopen(name.c_str(), "wb");
  if (!fp) unit_fault(unit, name, "the output file cannot be created");
  std::setvbuf(fp, nullptr, _IONBF, 0);
  auto u = std::make_unique<UnitFile>();
  u->name = name;
  u->fp = fp;
  u->buf.reserve(FLUSH_AT + 512);
  g_units[unit] = std::move(u);
}

bool is_open(int unit) { return find(unit) != nullptr; }

void close(int unit) {
  UnitFile* u = find(unit);
  if (!u) return;
  if (u->fp) {
    if (!u->input) write_out(*u);
    std::fclose(u->fp);
  }
  g_units[unit].reset();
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
      text.append(from, n);
      b.cpos += n + 1;
      break;
    }
    text.append(from, avail);
    b.cpos = b.cend;
  }
  if (!any) return false;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  line = text;
  ++u->lineno;
  b.last.assign(line);
  return true;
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
  u->buf.append(text);
  u->buf.append("\r\n", 2);
  if (u->buf.size() >= FLUSH_AT) write_out(*u);
}

void console(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void flush_all() {
  for (auto& u : g_units)
    if (u && u->fp && !u->input) {
      write_out(*u);
      std::fflush(u->fp);
    }
  std::fflush(stdout);
}

void close_all() {
  for (int k = 0; k <= MAX_UNIT; ++k) close(k);
  std::fflush(stdout);
}

void reset() {
  for (auto& u : g_units) {
    if (u && u->fp) std::fclose(u->fp);
    u.reset();
  }
}

}  // namespace kav::units
