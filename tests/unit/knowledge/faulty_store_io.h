/*
 * Wraps the real store operations so a test can make exactly one of them fail, or change the store
 * at a chosen step. Each override first records an operation name in `ops` and passes that name to
 * the optional `before` hook. It fails only when the running count equals `failAt`, and otherwise
 * forwards to SystemStoreIO. Operations on a named entry (lookup, readFile, rename, unlink) put
 * that name into the recorded text, so a test can aim at one entry. A failure takes whatever form
 * the return type needs: an util::Error for statuses and results, or an entry or read of kind
 * Failed.
 */
#pragma once
// A StoreIO that does what the system does, but numbers every operation and fails the one
// numbered `failAt` (from 1) instead of doing it, with EIO. `before` runs ahead of each
// operation, for tests that change the store at a chosen moment.
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "knowledge/store_io.h"

namespace tarnwick::knowledge::testing {

class FaultyStoreIO : public SystemStoreIO {
 public:
  // Compared with the count after recording, so failAt = 3 fails the third operation asked for; a
  // value below 1 or past the last operation fails nothing.
  int failAt = 0;  // 0: none fails
  // Called with the recorded name before the failure decision, even for the operation about to
  // fail, so a hook can alter the store on disk just ahead of that step.
  std::function<void(const std::string& op)> before;
  // Never cleared, so failAt counts from the first operation this object ever saw, not from the
  // start of one write.
  std::vector<std::string> ops;  // every operation asked for, in order

  util::Status makeDirectories(const std::string& path) override {
    if (fails("makeDirectories")) return injected();
    return SystemStoreIO::makeDirectories(path);
  }
  EntryInfo lookupPath(const std::string& path) override {
    if (fails("lookupPath")) return failedEntry();
    return SystemStoreIO::lookupPath(path);
  }
  util::Result<StoreDir> openStore(const std::string& path) override {
    if (fails("openStore")) return injected();
    return SystemStoreIO::openStore(path);
  }
  util::Status checkStore(const StoreDir& dir) override {
    if (fails("checkStore")) return injected();
    return SystemStoreIO::checkStore(dir);
  }
  EntryInfo lookup(const StoreDir& dir, std::string_view name) override {
    // The recorded text carries the entry name, for example "lookup t.mdk", so two lookups of
    // different entries can be told apart.
    if (fails("lookup " + std::string(name))) return failedEntry();
    return SystemStoreIO::lookup(dir, name);
  }
  FileRead readFile(const StoreDir& dir, std::string_view name) override {
    // A failed read has kind Failed, no data, and the injected error as its third member.
    if (fails("readFile " + std::string(name))) return {EntryKind::Failed, {}, injected()};
    return SystemStoreIO::readFile(dir, name);
  }
  util::Result<std::vector<DirEntry>> list(const StoreDir& dir) override {
    if (fails("list")) return injected();
    return SystemStoreIO::list(dir);
  }
  util::Result<TempFile> createTemporary(const StoreDir& dir, const std::string& path) override {
    if (fails("createTemporary")) return injected();
    return SystemStoreIO::createTemporary(dir, path);
  }
  util::Status writeAll(const TempFile& file, std::string_view data, const std::string& path) override {
    if (fails("writeAll")) return injected();
    return SystemStoreIO::writeAll(file, data, path);
  }
  util::Status syncFile(const TempFile& file, const std::string& path) override {
    if (fails("syncFile")) return injected();
    return SystemStoreIO::syncFile(file, path);
  }
  util::Status closeFile(TempFile& file, const std::string& path) override {
    if (fails("closeFile")) return injected();  // the descriptor still closes with `file`
    return SystemStoreIO::closeFile(file, path);
  }
  util::Status rename(const StoreDir& dir, std::string_view from, std::string_view to) override {
    // Recorded under the target name only, so two renames onto the same name look the same in
    // `ops`.
    if (fails("rename " + std::string(to))) return injected();
    return SystemStoreIO::rename(dir, from, to);
  }
  util::Status unlink(const StoreDir& dir, std::string_view name) override {
    if (fails("unlink " + std::string(name))) return injected();
    return SystemStoreIO::unlink(dir, name);
  }
  util::Status syncDirectory(const StoreDir& dir) override {
    if (fails("syncDirectory")) return injected();
    return SystemStoreIO::syncDirectory(dir);
  }
  util::Result<std::unique_ptr<FileLock>> lock(const StoreDir& dir, std::string_view name) override {
    if (fails("lock")) return injected();
    return SystemStoreIO::lock(dir, name);
  }

 private:
  // Records, then runs the hook, then decides; with this order the failing operation is still
  // counted and still shown to the hook.
  bool fails(const std::string& op) {
    ops.push_back(op);
    if (before) before(op);
    return static_cast<int>(ops.size()) == failAt;
  }
  // The text is fixed, so a test can match it inside whatever message a caller wraps around it.
  static util::Error injected() { return util::Error("injected failure"); }
  // Lookups report failure through the entry itself rather than through a Status, with errno EIO
  // in `err`.
  static EntryInfo failedEntry() {
    EntryInfo e;
    e.kind = EntryKind::Failed;
    e.err = EIO;
    return e;
  }
};

}  // namespace tarnwick::knowledge::testing
