/*
 * Turns a SavedIndex into bytes and back, and reads and writes those bytes in the project's cache
 * directory. Encoding writes each text once into a shared string list that records point into by
 * place, packs the records as a FlatBuffers payload, and puts a fixed header with magic, format
 * version, payload size and XXH3 checksum in front of it. Decoding checks the header, checksum,
 * buffer structure, build identity, root, key and registry before it turns any record back into a
 * file's extraction; those conversions run on several threads. IndexStore reaches the cache
 * directory without following links and replaces files through a temporary and a rename.
 */
#include "outline/index_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "index_file_generated.h"
#include "util/file.h"
#include "util/project_root.h"

namespace tarnwick::outline {

namespace {

namespace fb = tarnwick::outline::disk;

// The fixed header before the payload.
constexpr char kMagic[8] = {'T', 'R', 'N', 'W', 'K', 'I', 'D', 'X'};
// Copied to and from the bytes with memcpy, so its layout is the file format: 8 + 4 + 4 + 8 + 8
// bytes, which the static_assert pins at 32. The decoder refuses a nonzero reserved field.
struct Header {
  char magic[8];
  uint32_t version;
  uint32_t reserved;
  uint64_t payloadSize;
  uint64_t checksum;  // XXH3 64-bit of the payload
};
static_assert(sizeof(Header) == 32);

// Texts kept once each, named by their place. The texts are viewed where the records hold them,
// which outlive the pool: no text is copied to be looked up.
class StringPool {
 public:
  // A text seen before gets its earlier place: adding "a", "b", "a" gives 0, 1, 0. Only the first
  // sighting is appended, so places run in order of first use.
  uint32_t add(std::string_view s) {
    auto [it, fresh] = places_.try_emplace(s, static_cast<uint32_t>(list_.size()));
    if (fresh) list_.push_back(s);
    return it->second;
  }
  const std::vector<std::string_view>& list() const { return list_; }

 private:
  // Keys are views into the records' own texts, so the pool must not outlive the index it is
  // encoding.
  std::unordered_map<std::string_view, uint32_t> places_;
  std::vector<std::string_view> list_;
};

fb::SymbolRecord symbolRecord(StringPool& pool, const Symbol& s) {
  return fb::SymbolRecord(pool.add(s.Name), pool.add(s.Kind), pool.add(s.File), pool.add(s.Package), s.Line);
}

// Callback for dl_iterate_phdr, which reports the main executable under an empty name; returning 1
// stops the iteration. Each note is a header, then the name and the description, each padded to 4
// bytes. A 20-byte GNU build id becomes 40 lowercase hex characters in `out`.
int noteBuildId(struct dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<std::string*>(data);
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') return 0;  // the executable only
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    const char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto* nh = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const char* name = p + sizeof(ElfW(Nhdr));
      // Rounds up to a multiple of 4: a name size of 5 skips 8 bytes.
      const char* desc = name + ((nh->n_namesz + 3) & ~3u);
      if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        static const char* hex = "0123456789abcdef";
        for (uint32_t k = 0; k < nh->n_descsz; ++k) {
          const auto b = static_cast<unsigned char>(desc[k]);
          out->push_back(hex[b >> 4]);
          out->push_back(hex[b & 15]);
        }
        return 1;
      }
      p = desc + ((nh->n_descsz + 3) & ~3u);
    }
  }
  return 0;
}

util::Error refused(const std::string& why) { return util::Error("cache refused: " + why); }

}  // namespace

// Computed on the first call only; later calls return the same string.
const std::string& buildIdentity() {
  static const std::string id = [] {
    std::string s;
    ::dl_iterate_phdr(noteBuildId, &s);
    // Without a build id, every build counts as another one only by the format version.
    return s.empty() ? std::string("no-build-id") : s;
  }();
  return id;
}

// Builds the flatbuffer while filling the string pool, and writes the pool's texts only at the
// end, after every place is handed out. The per-file vectors are cleared and reused rather than
// made again. A failed file has no data, so it gets empty record vectors and language place 0.
std::string encodeIndexFile(const SavedIndex& index) {
  // 1 MiB is only the starting size; the builder grows past it as needed.
  flatbuffers::FlatBufferBuilder b(1 << 20);
  StringPool pool;
  std::vector<flatbuffers::Offset<fb::FileRecord>> files;
  files.reserve(index.files.size());
  std::vector<fb::SymbolRecord> syms;
  std::vector<fb::RelationRecord> rels;
  std::vector<fb::SiteRecord> sites;
  std::vector<fb::FactRecord> facts;
  for (const auto& f : index.files) {
    syms.clear();
    rels.clear();
    sites.clear();
    facts.clear();
    uint32_t language = 0;
    if (f.data != nullptr) {
      for (const auto& s : f.data->symbols) syms.push_back(symbolRecord(pool, s));
      for (const auto& r : f.data->relations)
        rels.push_back(fb::RelationRecord(symbolRecord(pool, r.From), symbolRecord(pool, r.To), pool.add(r.Kind)));
      for (const auto& [relation, line] : f.data->moreSites) sites.push_back(fb::SiteRecord(relation, line));
      for (const auto& d : f.data->facts)
        facts.push_back(fb::FactRecord(pool.add(d.owner), pool.add(d.member), pool.add(d.type),
                                       static_cast<uint8_t>(d.what), d.line));
      language = pool.add(f.data->language);
    }
    const fb::StampRecord stamp(f.stamp.dev, f.stamp.ino, f.stamp.size, f.stamp.mtimeNs, f.stamp.ctimeNs, f.stamp.mode,
                                f.stamp.link);
    auto symOff = b.CreateVectorOfStructs(syms);
    auto relOff = b.CreateVectorOfStructs(rels);
    auto siteOff = b.CreateVectorOfStructs(sites);
    auto factOff = b.CreateVectorOfStructs(facts);
    const uint32_t rel = pool.add(f.rel);
    // Place 0 is written when there is no failure; the decoder reads the message only when the
    // failed flag is set.
    const uint32_t message = f.failure ? pool.add(f.failure->message) : 0;
    files.push_back(fb::CreateFileRecord(b, rel, f.extractor, &stamp, symOff, relOff, f.failure.has_value(), message,
                                         f.failure ? static_cast<int32_t>(f.failure->code) : 0, language, siteOff,
                                         factOff));
  }
  flatbuffers::Offset<fb::ResolutionRecord> resolution;
  if (index.binding) {
    const auto& r = index.binding->resolution;
    std::vector<fb::BindingRecord> bindings;
    bindings.reserve(r.bindings.size());
    for (const auto& [first, countHow] : r.bindings) bindings.emplace_back(first, countHow);
    syms.clear();
    for (const auto& s : r.extra) syms.push_back(symbolRecord(pool, s));
    std::vector<flatbuffers::Offset<fb::MemoRecord>> memos;
    for (const auto& [language, lists] : r.memos) {
      // The lists are flattened into one array plus start offsets: lists {5,6}, {}, {7} give
      // entries {5,6,7} and starts {0,2,2,3}. The decoder checks exactly this shape.
      std::vector<uint32_t> starts{0}, entries;
      for (const auto& l : lists) {
        entries.insert(entries.end(), l.begin(), l.end());
        starts.push_back(static_cast<uint32_t>(entries.size()));
      }
      memos.push_back(fb::CreateMemoRecord(b, b.CreateString(language), b.CreateVector(starts), b.CreateVector(entries)));
    }
    resolution = fb::CreateResolutionRecord(b, b.CreateVector(index.binding->files), b.CreateVectorOfStructs(bindings),
                                            b.CreateVector(r.targets), b.CreateVector(r.withSites),
                                            b.CreateVector(r.sitesStart), b.CreateVector(r.sites),
                                            b.CreateVector(r.boundStart), b.CreateVector(r.boundList),
                                            b.CreateVectorOfStructs(syms), b.CreateVector(memos));
  }
  // Must come after every pool.add above; a text added later would have a place with no string
  // written for it.
  std::vector<flatbuffers::Offset<flatbuffers::String>> strings;
  strings.reserve(pool.list().size());
  for (const auto s : pool.list()) strings.push_back(b.CreateString(s.data(), s.size()));
  auto root = fb::CreateIndexRecord(b, b.CreateString(buildIdentity()), b.CreateString(index.root),
                                    b.CreateString(index.key), b.CreateString(index.registry), b.CreateVector(strings),
                                    b.CreateVector(files), resolution);
  b.Finish(root);

  // Value-initialised so that reserved is zero, which decoding requires.
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof(kMagic));
  h.version = kIndexFileVersion;
  h.payloadSize = b.GetSize();
  // The checksum covers the payload only; the header fields are checked one by one when read.
  h.checksum = XXH3_64bits(b.GetBufferPointer(), b.GetSize());
  std::string out(sizeof(Header) + b.GetSize(), '\0');
  std::memcpy(out.data(), &h, sizeof(Header));
  std::memcpy(out.data() + sizeof(Header), b.GetBufferPointer(), b.GetSize());
  return out;
}

// Runs the cheap checks first: header, then checksum, then the verifier, then identity. Any
// mismatch returns a "cache refused" error before a record is built. `times`, when given, receives
// how long the checks took and how long building the records took.
util::Result<SavedIndex> decodeIndexFile(std::string_view bytes, const SavedIndex& expect, DecodeTimes* times,
                                         size_t threads) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  Header h{};
  if (bytes.size() < sizeof(Header)) return refused("shorter than its header");
  std::memcpy(&h, bytes.data(), sizeof(Header));
  if (std::memcmp(h.magic, kMagic, sizeof(kMagic)) != 0 || h.reserved != 0) return refused("not an index file");
  if (h.version != kIndexFileVersion) return refused("format version " + std::to_string(h.version));
  // The size was already checked to be at least a header, so this subtraction cannot wrap.
  if (h.payloadSize != bytes.size() - sizeof(Header)) return refused("truncated or overlong");
  const auto* payload = reinterpret_cast<const uint8_t*>(bytes.data() + sizeof(Header));
  // FlatBuffers accessors read scalars in place. IndexStore::read allocates with new[], and the
  // 32-byte header keeps the payload at the same alignment.
  if (reinterpret_cast<uintptr_t>(payload) % 8 != 0) return refused("misaligned buffer");
  if (XXH3_64bits(payload, h.payloadSize) != h.checksum) return refused("checksum mismatch");
  // Limits nesting depth to 64 and the number of tables to 100 million, so a malformed file cannot
  // make verification run without end.
  flatbuffers::Verifier v(payload, h.payloadSize, 64, 100'000'000);
  if (!fb::VerifyIndexRecordBuffer(v)) return refused("malformed payload");
  const fb::IndexRecord* idx = fb::GetIndexRecord(payload);
  auto text = [](const flatbuffers::String* s) {
    return s == nullptr ? std::string_view() : std::string_view(s->data(), s->size());
  };
  // A file written by another binary is refused even when its format version matches.
  if (text(idx->build()) != buildIdentity()) return refused("written by another build");
  if (text(idx->root()) != expect.root) return refused("of another root");
  if (text(idx->key()) != expect.key || text(idx->registry()) != expect.registry)
    return refused("of another choice of extractors");

  const auto t1 = Clock::now();
  std::vector<std::string_view> strings;
  if (const auto* list = idx->strings()) {
    strings.reserve(list->size());
    for (const auto* s : *list) strings.push_back(text(s));
  }
  // Each thread makes the records of runs of files; a place out of range spoils the whole file.
  const auto* files = idx->files();
  const size_t count = files != nullptr ? files->size() : 0;
  std::vector<SavedFile> made(count);
  std::atomic<bool> bad{false};
  // str and view return an empty text for an out-of-range place and set `bad`. The loop then stops
  // at the next file, and the other threads stop taking runs.
  auto convertRun = [&](size_t from, size_t to) {
    auto str = [&](uint32_t place) -> std::string {
      if (place >= strings.size()) {
        bad = true;
        return {};
      }
      return std::string(strings[place]);
    };
    auto view = [&](uint32_t place) -> std::string_view {
      if (place >= strings.size()) {
        bad = true;
        return {};
      }
      return strings[place];
    };
    auto symbol = [&](const fb::SymbolRecord& r) {
      return Symbol{str(r.name()), str(r.kind()), str(r.file()), r.line(), str(r.package())};
    };
    for (size_t i = from; i < to && !bad; ++i) {
      const fb::FileRecord* f = files->Get(static_cast<flatbuffers::uoffset_t>(i));
      SavedFile& s = made[i];
      s.rel = str(f->rel());
      s.extractor = f->extractor();
      if (const auto* st = f->stamp()) {
        s.stamp = FileStamp{st->dev(), st->ino(), st->size(), st->mtime_ns(), st->ctime_ns(), st->mode(), st->link()};
      }
      // A failed file keeps a null `data`, so it carries no records, as on encoding.
      if (f->failed()) {
        s.failure = util::Error(str(f->failure_message()), static_cast<util::ErrorCode>(f->failure_code()));
        continue;
      }
      FileExtraction x;
      if (const auto* syms = f->symbols()) {
        x.symbols.reserve(syms->size());
        for (const auto* r : *syms) x.symbols.push_back(symbol(*r));
      }
      if (const auto* rels = f->relations()) {
        x.relations.reserve(rels->size());
        for (const auto* r : *rels) x.relations.push_back(Relation{symbol(r->from()), symbol(r->to()), str(r->kind())});
      }
      x.language = str(f->language());
      if (const auto* sites = f->more_sites()) {
        x.moreSites.reserve(sites->size());
        for (const auto* r : *sites) {
          // Each extra site must name a relation of the same file by its position.
          if (r->relation() >= x.relations.size()) bad = true;
          x.moreSites.emplace_back(r->relation(), r->line());
        }
      }
      if (const auto* facts = f->facts()) {
        x.facts.reserve(facts->size());
        for (const auto* r : *facts) {
          // A fact kind past the last known value is refused rather than cast to an unknown
          // enumerator.
          if (r->what() > static_cast<uint8_t>(DeclFact::kLastWhat)) bad = true;
          x.facts.add(static_cast<DeclFact::What>(r->what()), view(r->owner()), view(r->member()), view(r->type()),
                      r->line());
        }
        x.facts.shrink_to_fit();
      }
      s.data = std::make_shared<const FileExtraction>(std::move(x));
    }
  };
  // Files differ much in size: the threads take runs of files from a shared counter until none
  // is left, so none of them waits idle while another works through the large ones.
  constexpr size_t kRun = 32;
  std::atomic<size_t> next{0};
  auto convert = [&] {
    for (size_t from; !bad && (from = next.fetch_add(kRun)) < count;) convertRun(from, std::min(count, from + kRun));
  };
  // One thread per 64 files plus one, capped by `threads`, at least one. With 1000 files and 8
  // threads: 1000/64 + 1 = 16, so 8. With 100 files: 2. When `threads` is 0, the result is 1.
  const size_t n = std::max<size_t>(1, std::min(threads, count / (2 * kRun) + 1));
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < n; ++k) helpers.emplace_back(convert);
  convert();
  for (auto& t : helpers) t.join();
  // One bad place refuses the whole file; the records made so far are dropped.
  if (bad) return refused("a record out of range");

  SavedIndex out;
  if (const auto* r = idx->resolution()) {
    // Its files are files with records, in walk order; the index itself checks the rest.
    SavedBinding binding;
    auto list = [](const flatbuffers::Vector<uint32_t>* v) {
      return v == nullptr ? std::vector<uint32_t>() : std::vector<uint32_t>(v->begin(), v->end());
    };
    binding.files = list(r->files());
    // The binding's files must be strictly increasing places of files that have records: {0,3,7}
    // passes; {3,3}, or a place that points to a failed file, is refused.
    for (size_t k = 0; k < binding.files.size(); ++k) {
      const uint32_t place = binding.files[k];
      if (place >= count || made[place].data == nullptr || (k > 0 && place <= binding.files[k - 1]))
        return refused("a record out of range");
    }
    auto& res = binding.resolution;
    if (const auto* v = r->bindings()) {
      res.bindings.reserve(v->size());
      for (const auto* x : *v) res.bindings.emplace_back(x->first(), x->count_how());
    }
    res.targets = list(r->targets());
    res.withSites = list(r->with_sites());
    res.sitesStart = list(r->sites_start());
    res.sites = list(r->sites());
    res.boundStart = list(r->bound_start());
    res.boundList = list(r->bound_list());
    if (const auto* v = r->extra()) {
      // Unlike the converters above, this `bad` stays set once set, so every later extra symbol is
      // empty until the check after the memos refuses the file.
      auto str = [&](uint32_t place) {
        if (place >= strings.size()) bad = true;
        return bad ? std::string() : std::string(strings[place]);
      };
      res.extra.reserve(v->size());
      for (const auto* x : *v) res.extra.push_back(Symbol{str(x->name()), str(x->kind()), str(x->file()), x->line(), str(x->package())});
    }
    if (const auto* v = r->memos()) {
      for (const auto* m : *v) {
        const auto starts = list(m->starts());
        const auto entries = list(m->entries());
        // Starts must begin at 0, never decrease and end at the entry count, so each slice below
        // lies within `entries`.
        if (starts.empty() || starts.front() != 0 || starts.back() != entries.size() ||
            !std::is_sorted(starts.begin(), starts.end()))
          return refused("a record out of range");
        std::vector<std::vector<uint32_t>> lists;
        lists.reserve(starts.size() - 1);
        for (size_t k = 0; k + 1 < starts.size(); ++k)
          lists.emplace_back(entries.begin() + starts[k], entries.begin() + starts[k + 1]);
        res.memos.emplace_back(std::string(text(m->language())), std::move(lists));
      }
    }
    if (bad) return refused("a record out of range");
    out.binding = std::move(binding);
  }
  // These were just checked to equal `expect`, so they are copied from it rather than from the
  // file.
  out.root = expect.root;
  out.key = expect.key;
  out.registry = expect.registry;
  out.files = std::move(made);
  if (times != nullptr) {
    times->checkMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    times->recordsMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
  }
  return out;
}

namespace {

// Opens directory `name` in `dir` without following a link; creates it first when `create`.
util::Result<util::UniqueFd> openDir(int dir, std::string_view name, bool create, const std::string& shown) {
  // On the first ENOENT with `create`, it makes the directory and tries once more. EEXIST counts
  // as success, because another process may have made it in between. A second ENOENT is reported
  // as NotFound. The descriptor is opened with O_PATH, for use as the base of later *at calls.
  const std::string n(name);
  for (int attempt = 0;; ++attempt) {
    util::UniqueFd fd(::openat(dir, n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) return fd;
    const int err = errno;
    if (err == ENOENT && create && attempt == 0) {
      if (::mkdirat(dir, n.c_str(), 0755) != 0 && errno != EEXIST) return util::osError("mkdir", shown, errno);
      continue;
    }
    if (err == ENOENT) return util::Error("open " + shown + ": no such file or directory", util::ErrorCode::NotFound);
    if (err == ENOTDIR || err == ELOOP) return util::Error(shown + " is not a directory (or is a link)");
    return util::osError("open", shown, err);
  }
}

// Writes `data` to a new temporary file in `dir` and renames it over `name`; removes the
// temporary on failure.
util::Status replaceFile(int dir, const std::string& name, std::string_view data, const std::string& shown) {
  static std::atomic<unsigned> counter{0};
  // The pid lets removeAbandoned tell whether the writer is still alive. The counter keeps
  // concurrent writes in one process apart, and O_EXCL never reuses an existing file.
  const std::string tmp = ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name;
  util::UniqueFd fd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return util::osError("open", shown, errno);
  size_t done = 0;
  while (done < data.size()) {
    // Short writes continue from where they stopped, and EINTR retries. A write that returns 0 is
    // treated as EIO so the loop cannot spin.
    ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::unlinkat(dir, tmp.c_str(), 0);
      return util::osError("write", shown, err);
    }
    done += static_cast<size_t>(n);
  }
  // release() hands the descriptor to close here, so UniqueFd will not close it again. The rename
  // replaces `name` in one step, so a reader sees either the old file or the new one whole.
  if (::close(fd.release()) != 0 || ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir, tmp.c_str(), 0);
    return util::osError("rename", shown, err);
  }
  return {};
}

// Removes temporary files left by writers that are gone (a server killed while writing).
void removeAbandoned(int dir) {
  // fdopendir takes over the descriptor only when it succeeds, hence release() after the null
  // check. Names are collected first and unlinked after closedir, so the listing is not changed
  // while it is read.
  util::UniqueFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return;
  DIR* d = ::fdopendir(listing.get());
  if (d == nullptr) return;
  listing.release();
  std::vector<std::string> gone;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.rfind(".tmp-", 0) != 0) continue;
    const long pid = std::strtol(e->d_name + 5, nullptr, 10);
    // kill with signal 0 only probes for the process: ESRCH means no such pid, while EPERM means
    // it exists, so that file is kept.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) gone.emplace_back(n);
  }
  ::closedir(d);
  for (const auto& n : gone) ::unlinkat(dir, n.c_str(), 0);
}

std::string cacheDirPath(const std::string& absRoot) {
  return absRoot + "/" + std::string(kStoreDirName) + "/" + std::string(kCacheDirName);
}

// The cache directory, opened element by element without following a link: the root, the store,
// then the cache (made when `create`). The store is the knowledge manager's to create (with its
// index); without one there is no cache.
util::Result<util::UniqueFd> openCacheDir(const std::string& absRoot, bool create) {
  // The root itself is opened following links; only the store and cache below it are not followed.
  util::UniqueFd root(::open(absRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return util::osError("open", absRoot, errno);
  const std::string storePath = absRoot + "/" + std::string(kStoreDirName);
  auto store = openDir(root.get(), kStoreDirName, false, storePath);
  if (!store.ok()) return store.error();
  // The store is never created here, even when `create` is set; only the cache directory is.
  return openDir(store->get(), kCacheDirName, create, cacheDirPath(absRoot));
}

}  // namespace

util::Result<FileBytes> IndexStore::read(const std::string& name) const {
  const std::string cachePath = cacheDirPath(absRoot_);
  auto cache = openCacheDir(absRoot_, false);
  if (!cache.ok()) return cache.error();
  const std::string shown = cachePath + "/" + name;
  // O_NONBLOCK keeps the open from hanging on a FIFO placed under the name; the S_ISREG check
  // below then refuses it.
  util::UniqueFd fd(::openat(cache->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ENOENT) return util::Error("open " + shown + ": no such file or directory", util::ErrorCode::NotFound);
    return util::osError("open", shown, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return util::osError("read", shown, errno);
  if (!S_ISREG(st.st_mode)) return util::Error("read " + shown + ": not a regular file");
  const size_t size = static_cast<size_t>(st.st_size);
  // The extra byte keeps the allocation non-empty for a zero-length file.
  std::unique_ptr<char[]> data(new char[size + 1]);  // new[] of char is aligned for any record
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd.get(), data.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::osError("read", shown, errno);
    // Stops early if the file shrank after fstat. If it grew, only the size fstat saw is read.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return FileBytes(std::move(data), got);  // a file cut meanwhile fails its header's size check
}

// lstat, so a link in place of the store counts as no store, as it does for openCacheDir.
bool IndexStore::hasStore() const {
  struct stat st {};
  const std::string store = absRoot_ + "/" + std::string(kStoreDirName);
  return ::lstat(store.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

util::Status IndexStore::write(const std::string& name, std::string_view data) const {
  const std::string cachePath = cacheDirPath(absRoot_);
  auto cache = openCacheDir(absRoot_, true);
  if (!cache.ok()) return cache.error();
  // Runs on every write, so temporaries of dead writers do not pile up.
  removeAbandoned(cache->get());
  // The cache never goes into a commit of the store.
  struct stat st {};
  // Written only when fstatat reports ENOENT; an existing .gitignore of any content is left alone,
  // and other fstatat errors skip writing it.
  if (::fstatat(cache->get(), ".gitignore", &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    if (auto s = replaceFile(cache->get(), ".gitignore", "*\n", cachePath + "/.gitignore"); !s.ok()) return s;
  }
  return replaceFile(cache->get(), name, data, cachePath + "/" + name);
}

}  // namespace tarnwick::outline
