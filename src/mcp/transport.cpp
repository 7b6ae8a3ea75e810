#include "mcp/transport.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "util/file.h"

namespace tarnwick::mcp {

std::string Line::str() const {
  std::string out;
  for (size_t i = 0; i < pieceCount(); ++i) out.append(piece(i));
  return out;
}

Line::Consumer::Consumer(Line* line, size_t piece) : line_(line), piece_(piece) { settle(); }

void Line::Consumer::settle() {
  const size_t count = line_->pieceCount();
  while (piece_ < count && line_->piece(piece_).empty()) ++piece_;
  off_ = 0;
  if (piece_ < count) {
    data_ = line_->piece(piece_).data();
    len_ = line_->piece(piece_).size();
  } else {
    data_ = nullptr;
    len_ = 0;
  }
}

void Line::Consumer::next() {
  if (!line_->pieces_.empty()) std::string().swap(line_->pieces_[piece_]);  // its memory goes back now
  ++piece_;
  settle();
}

// An unfinished line is held in pieces of up to this size, whatever the sizes of the reads.
constexpr size_t kPieceBytes = size_t{1} << 20;

void LineReader::hold(std::string_view bytes) {
  held_ += bytes.size();
  while (!bytes.empty()) {
    if (partial_.empty() || partial_.back().size() >= kPieceBytes) {
      partial_.emplace_back();
      partial_.back().reserve(std::min(kPieceBytes, std::max(bytes.size(), size_t{4096})));
    }
    std::string& last = partial_.back();
    const size_t take = std::min(bytes.size(), kPieceBytes - last.size());
    last.append(bytes.data(), take);
    bytes.remove_prefix(take);
  }
}

void LineReader::drop() {
  std::vector<std::string>().swap(partial_);
  held_ = 0;
}

void LineReader::emit(std::string_view last, const Sink& sink) {
  if (partial_.empty()) {
    Line line(last);  // the whole line came in this read: no copy
    sink.line(line);
    return;
  }
  hold(last);
  Line line(std::move(partial_));
  partial_.clear();
  held_ = 0;
  sink.line(line);
}

bool LineReader::feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    if (sink.stop && sink.stop()) return false;
    const auto* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const size_t len = nl != nullptr ? static_cast<size_t>(nl - bytes.data()) : bytes.size();
    if (skipping_) {
      skipping_ = nl == nullptr;
    } else if (len > max_ - held_) {
      drop();  // give the memory back, not just the length
      skipping_ = nl == nullptr;
      if (sink.tooLong) sink.tooLong();
    } else if (nl == nullptr) {
      hold(bytes.substr(0, len));
    } else {
      emit(bytes.substr(0, len), sink);
    }
    bytes.remove_prefix(nl != nullptr ? len + 1 : len);
  }
  return true;
}

void LineReader::finish(const Sink& sink) {
  if (!skipping_ && held_ > 0 && !(sink.stop && sink.stop())) emit({}, sink);
  drop();
  skipping_ = false;
}

bool LineWriter::write(std::string_view line, std::string& err) {
  std::lock_guard<std::mutex> lock(mu_);
  return writeLocked(line, err);
}

bool LineWriter::writeLocked(std::string_view line, std::string& err) {
  if (silenced_.load()) return false;
  // The line and its line feed in one call, without copying a large answer to append one byte.
  static const char newline = '\n';
  size_t off = 0;
  const size_t total = line.size() + 1;
  while (off < total) {
    iovec parts[2];
    int count = 0;
    if (off < line.size()) parts[count++] = {const_cast<char*>(line.data() + off), line.size() - off};
    parts[count++] = {const_cast<char*>(&newline), 1};
    ssize_t n = ::writev(fd_, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = util::systemMessage(errno);
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

void LineWriter::silence() {
  // Not under the lock: a writer blocked on a full output (a client that stopped reading) holds
  // it, and a stop must not wait for that client.
  silenced_.store(true);
}

util::Status readLines(int inFd, int stopFd, LineReader& reader, const LineReader::Sink& sink) {
  const util::Error canceled = util::canceledError();
  std::vector<char> chunk(size_t{1} << 16);
  while (true) {
    pollfd fds[2] = {{inFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, stopFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return util::Error(util::systemMessage(errno));
    }
    if (stopFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) return canceled;
    ssize_t got = ::read(inFd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return util::Error(util::systemMessage(errno));
    }
    if (got == 0) break;  // end of input
    if (!reader.feed(std::string_view(chunk.data(), static_cast<size_t>(got)), sink)) return canceled;
  }
  reader.finish(sink);
  if (sink.stop && sink.stop()) return canceled;
  return {};
}

}  // namespace tarnwick::mcp
