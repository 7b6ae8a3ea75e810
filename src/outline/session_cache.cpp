#include "outline/session_cache.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include <xxhash.h>

namespace tarnwick::outline {

namespace {

// What the registry holds, in order: a cache file names extractors by their place in it.
std::string describeRegistry(const std::vector<const SymbolExtractor*>& registry) {
  std::string out;
  for (const auto* e : registry) {
    out += e->Language();
    for (const auto& ext : e->FileExtensions()) out += " " + ext;
    out += "\n";
  }
  return out;
}

}  // namespace

SessionCache::SessionCache(std::string absRoot, std::vector<const SymbolExtractor*> registry, size_t threads,
                           std::string_view reading)
    : store_(absRoot), absRoot_(std::move(absRoot)), registry_(std::move(registry)),
      registryText_(describeRegistry(registry_) + std::string(reading)), threads_(threads) {}

SessionCache::~SessionCache() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

std::string SessionCache::fileName(const std::string& key) {
  // Named by a hash of the key (which may hold any extension); the file itself names its key.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(XXH3_64bits(key.data(), key.size())));
  return "outline-" + std::string(hex) + ".idx";
}

void SessionCache::load(const std::string& key, IndexCache& cache) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  auto bytes = store_.read(fileName(key));
  const auto t1 = Clock::now();
  if (!bytes.ok()) {
    if (bytes.error().code != util::ErrorCode::NotFound)
      std::cerr << "warning: outline cache not read: " << bytes.error().message << "\n" << std::flush;
    return;
  }
  SavedIndex expect;
  expect.root = absRoot_;
  expect.key = key;
  expect.registry = registryText_;
  DecodeTimes times;
  auto saved = decodeIndexFile(bytes->bytes(), expect, &times, threads_);
  bytes = util::Error("");  // freed before the index is built
  if (!saved.ok()) {
    std::cerr << "warning: outline cache " << fileName(key) << " not used (" << saved.error().message
              << "); indexing afresh\n"
              << std::flush;
    return;
  }
  std::vector<KeptFile> files;
  files.reserve(saved->files.size());
  for (auto& f : saved->files) {
    if (f.extractor >= registry_.size()) return;  // cannot be: the registry was compared
    files.push_back(KeptFile{std::move(f.rel), registry_[f.extractor], f.stamp, std::move(f.data), std::move(f.failure)});
  }
  const size_t count = files.size();
  std::optional<KeptResolution> resolution;
  if (saved->binding) resolution = KeptResolution{std::move(saved->binding->files), std::move(saved->binding->resolution)};
  const auto t2 = Clock::now();
  cache.restore(std::move(files), std::move(resolution));
  {
    std::lock_guard<std::mutex> lock(mu_);
    saved_[key] = cache.generation();
  }
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  char line[200];
  std::snprintf(line, sizeof line,
                "outline cache: %zu files loaded in %.1f ms (read %.1f, check %.1f, records %.1f, index %.1f)\n", count,
                ms(Clock::now() - t0), ms(t1 - t0), times.checkMs, times.recordsMs, ms(Clock::now() - t2));
  std::cerr << line << std::flush;
}

void SessionCache::changed(const std::string& key, const IndexCache& cache) {
  // Whether there is a store to keep the cache in is decided now, with the query: a store made
  // by a memory written meanwhile gets the cache with the next query, never from this one's
  // save finishing late.
  if (!store_.hasStore()) return;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = saved_.find(key);
  if (it != saved_.end() && it->second == cache.generation()) return;
  pending_[key] = &cache;
  if (!writer_.joinable()) writer_ = std::thread([this] { run(); });
  cv_.notify_all();
}

void SessionCache::flush() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return pending_.empty() && !busy_; });
}

void SessionCache::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, nothing left to save
    auto it = pending_.begin();
    const std::string key = it->first;
    const IndexCache* cache = it->second;
    pending_.erase(it);
    busy_ = true;
    lock.unlock();
    save(key, *cache);
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

void SessionCache::save(const std::string& key, const IndexCache& cache) {
  std::shared_ptr<const projectIndex> bound;
  auto [kept, generation] = cache.kept(&bound);
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = saved_.find(key);
    if (it != saved_.end() && it->second == generation) return;
  }
  SavedIndex index;
  index.root = absRoot_;
  index.key = key;
  index.registry = registryText_;
  index.files.reserve(kept.size());
  for (auto& f : kept) {
    uint32_t place = 0;
    while (place < registry_.size() && registry_[place] != f.extractor) ++place;
    if (place == registry_.size()) continue;  // not a registered extractor: not kept
    index.files.push_back(SavedFile{std::move(f.rel), place, f.stamp, std::move(f.data), std::move(f.failure)});
  }
  kept.clear();
  // The scoped index of the last query is kept with its records when it is of them all: a new
  // session that finds every file unchanged takes its bindings instead of binding again.
  if (bound != nullptr) {
    std::unordered_map<const FileExtraction*, uint32_t> placeOf;
    size_t withRecords = 0;
    for (uint32_t k = 0; k < index.files.size(); ++k)
      if (index.files[k].data != nullptr) {
        placeOf.emplace(index.files[k].data.get(), k);
        ++withRecords;
      }
    SavedBinding binding;
    for (const auto& f : bound->files()) {
      auto it = placeOf.find(f.get());
      if (it == placeOf.end()) break;
      binding.files.push_back(it->second);
    }
    if (binding.files.size() == bound->files().size() && binding.files.size() == withRecords) {
      binding.resolution = bound->resolution();
      index.binding = std::move(binding);
    }
  }
  bound.reset();
  const std::string bytes = encodeIndexFile(index);
  index.files.clear();
  if (auto st = store_.write(fileName(key), bytes); !st.ok()) {
    if (st.error().code == util::ErrorCode::NotFound) return;  // no store, no cache
    std::cerr << "warning: outline cache not written: " << st.message() << "\n" << std::flush;
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  saved_[key] = generation;
}

}  // namespace tarnwick::outline
