#include "outline/index_cache.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tarnwick::outline {

namespace {

const util::Error kCanceled = util::canceledError();

bool sameRecords(const FileExtraction& a, const FileExtraction& b) {
  return a.symbols == b.symbols && a.relations == b.relations && a.language == b.language &&
         a.moreSites == b.moreSites && a.facts == b.facts;
}

}  // namespace

size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t IndexCache::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

uint64_t IndexCache::generation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return generation_;
}

std::pair<std::vector<KeptFile>, uint64_t> IndexCache::kept(std::shared_ptr<const projectIndex>* index) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (index != nullptr) *index = index_ != nullptr && index_->scoped() ? index_ : nullptr;
  std::vector<KeptFile> out;
  out.reserve(entries_.size());
  for (const auto& [rel, e] : entries_)
    if (!e.racy) out.push_back(KeptFile{rel, e.extractor, e.stamp, e.data, e.failure});
  std::sort(out.begin(), out.end(), [](const KeptFile& a, const KeptFile& b) { return util::walkOrderLess(a.rel, b.rel); });
  return {std::move(out), generation_};
}

void IndexCache::restore(std::vector<KeptFile> files, std::optional<KeptResolution> resolution) {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
  indexed_.clear();
  index_.reset();
  speculative_ = false;
  // The index of the kept files is built now, while the query's walk runs, and taken by the query
  // when its walk finds exactly these files unchanged. Under scoped resolution only with the
  // bindings saved with them, taken only with every file they were made from: binding afresh
  // is left to the query, which knows by then whether the files changed.
  std::vector<std::shared_ptr<const FileExtraction>> chunks;
  if (resolution && mode_ == ResolveMode::Scoped) {
    for (uint32_t place : resolution->files) {
      if (place >= files.size() || files[place].data == nullptr) break;
      chunks.push_back(files[place].data);
    }
    if (chunks.size() == resolution->files.size())
      index_ = std::make_shared<const projectIndex>(chunks, std::move(resolution->resolution));
  } else if (mode_ != ResolveMode::Scoped) {
    for (const auto& f : files)
      if (f.data != nullptr) chunks.push_back(f.data);
    if (!chunks.empty()) index_ = std::make_shared<const projectIndex>(chunks, mode_);
  }
  if (index_ != nullptr) {
    indexed_ = std::move(chunks);
    speculative_ = true;
  }
  for (auto& f : files) {
    Entry e;
    e.extractor = f.extractor;
    e.stamp = f.stamp;
    e.data = std::move(f.data);
    e.failure = std::move(f.failure);
    entries_[f.rel] = std::move(e);
  }
  ++generation_;
}

util::Result<IndexedFiles> IndexCache::index(const std::vector<FoundFile>& files, const FileAnalyser& analyse,
                                             const IndexControl& control) {
  // One query at a time refreshes the cache; each takes the index it leaves as its own snapshot.
  std::lock_guard<std::mutex> lock(mu_);

  // The files to read again: new, changed, racily clean, or taken by another extractor.
  std::vector<size_t> todo;
  for (size_t i = 0; i < files.size(); ++i) {
    auto it = entries_.find(files[i].rel);
    if (it == entries_.end() || it->second.racy || !(it->second.stamp == files[i].stamp) ||
        it->second.extractor != files[i].extractor)
      todo.push_back(i);
  }

  // Analysed on a pool of threads, each result in its file's place.
  const size_t total = files.size();
  std::vector<std::optional<util::Result<FileExtraction>>> results(todo.size());
  std::vector<int64_t> readAt(todo.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> canceled{false};
  std::mutex progressMu;
  size_t done = total - todo.size();  // guarded by progressMu, so progress only ever grows
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < todo.size();) {
      if (control.cancelled && control.cancelled()) {
        canceled = true;
        return;
      }
      readAt[k] = util::wallClockNs();
      results[k] = analyse(files[todo[k]]);
      if (results[k]->ok()) {  // on this thread: the index is made of the records as they are kept
        FileExtraction& x = **results[k];
        x.symbols.shrink_to_fit();
        x.relations.shrink_to_fit();
        x.moreSites.shrink_to_fit();
        x.facts.shrink_to_fit();
      }
      if (control.progress) {
        // Asked again under the lock: another worker may have been cancelled meanwhile, and no
        // progress is reported after that.
        std::lock_guard<std::mutex> p(progressMu);
        if (control.cancelled && control.cancelled()) {
          canceled = true;
          return;
        }
        control.progress(++done, total);
      }
    }
  };
  const size_t threads = std::min<size_t>(control.jobs > 0 ? control.jobs : usableCores(), todo.size());
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < threads; ++k) helpers.emplace_back(work);
  if (!todo.empty()) work();
  for (auto& t : helpers) t.join();

  // Every file analysed is kept, also when the query was cancelled: each entry stands for itself.
  if (!todo.empty()) ++generation_;
  for (size_t k = 0; k < todo.size(); ++k) {
    if (!results[k].has_value()) continue;
    const FoundFile& f = files[todo[k]];
    Entry e;
    e.extractor = f.extractor;
    e.stamp = f.stamp;
    e.racy = util::racilyClean(f.stamp, readAt[k]);
    Entry& slot = entries_[f.rel];
    if (results[k]->ok()) {
      FileExtraction& x = **results[k];
      // Records equal to those held already keep the held ones, so the index need not change.
      if (slot.data != nullptr && sameRecords(*slot.data, x)) e.data = slot.data;
      else e.data = std::make_shared<const FileExtraction>(std::move(x));
    } else {
      e.failure = results[k]->error();
    }
    slot = std::move(e);
    results[k].reset();
  }
  if (canceled) return kCanceled;
  // Files gone from the walk are dropped.
  if (entries_.size() != files.size()) {
    ++generation_;
    std::unordered_map<std::string, Entry> kept;
    kept.reserve(files.size());
    for (const auto& f : files) kept.emplace(f.rel, std::move(entries_.at(f.rel)));
    entries_ = std::move(kept);
  }

  IndexedFiles out;
  std::vector<std::shared_ptr<const FileExtraction>> chunks;
  chunks.reserve(files.size());
  for (const auto& f : files) {
    const Entry& e = entries_.at(f.rel);
    if (e.failure.has_value()) out.failed.push_back(FailedFile{f.rel, *e.failure});
    else chunks.push_back(e.data);
  }
  if (index_ != nullptr && chunks == indexed_) {
    speculative_ = false;
    out.index = index_;
    // What queries allocate and free is kept by the allocator in pieces; handing it back now and
    // then keeps a long session from growing.
    if (++queriesSinceTrim_ >= 32) {
      queriesSinceTrim_ = 0;
      ::malloc_trim(0);
    }
    return out;
  }
  // The index before is handed in: what the change cannot reach is taken from it. An index built
  // from the kept files that the walk did not confirm is not: binding afresh costs less than
  // rebinding from it everything the changes between sessions reach.
  if (speculative_) index_.reset();  // never handed out: freed before the new one is built
  speculative_ = false;
  index_ = std::make_shared<const projectIndex>(chunks, mode_, index_.get(),
                                                control.jobs > 0 ? control.jobs : usableCores());
  indexed_ = std::move(chunks);
  out.index = index_;
  // After analysing many files, the heap holds their contents and parse buffers, freed but kept:
  // give those pages back now. Given back when the next query starts, or beside it once this
  // answer is out, they would be a cost of the session's second call, which a warm call must not be.
  if (todo.size() > 64) {
    queriesSinceTrim_ = 0;
    ::malloc_trim(0);
  }
  return out;
}

}  // namespace tarnwick::outline
