// A PHP index built after another binds again only what a change can reach, and its bindings are
// those a fresh index of the same files makes: a chain of edits to a small application (a parent
// class with a trait, subclasses, two classes of one short name, functions), each index built
// after the one before and compared, relation by relation, with a fresh one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../rebind_dump.h"
#include "outline/languages/phpext/extractor.h"

namespace tarnwick::outline::phpext {
namespace {

using rebind::Files;

const Files kApp = {
    {"src/Base/Connection.php", R"(<?php
namespace App\Base;

class Connection {
    public function query($sql) { return $sql; }
    public function close() {}
}
)"},
    {"src/Base/Model.php", R"(<?php
namespace App\Base;

use App\Support\Loggable;

abstract class Model {
    use Loggable;
    protected Connection $conn;
    public function save() { $this->conn->query('x'); $this->log('saved'); return $this->touch(); }
    public function touch() { return helper(); }
}
)"},
    {"src/Models/Post.php", R"(<?php
namespace App\Models;

class Post extends \App\Base\Model {
    public function publish() { parent::save(); self::count(); $this->refresh(); return $this->author()->rename('a'); }
    public function author(): User { return new User(); }
    public static function count() { return 0; }
}
)"},
    {"src/Models/User.php", R"(<?php
namespace App\Models;

use App\Base\Model;
use App\Base\Connection;

class User extends Model {
    public function rename($n) { $this->save(); $c = new Connection(); $c->close(); return $this->touch(); }
    public function loose($x) { $x->close(); return $x->query('y'); }
}
)"},
    {"src/Other/Connection.php", R"(<?php
namespace App\Other;

class Connection {
    public function close() {}
    public function query($sql) { return null; }
}
)"},
    {"src/Services/Mailer.php", R"(<?php
namespace App\Services;

class Mailer {
    public function send() { return strlen('x'); }
}
)"},
    {"src/Support/Loggable.php", R"(<?php
namespace App\Support;

trait Loggable {
    public function log($m) { return format($m); }
}
)"},
    {"src/helpers.php", R"(<?php
function helper() { return 1; }
function format($m) { return $m; }
)"},
};

// Every call reuses one scoped-mode extractor held in a function-local static. Each result is
// marked as "php" before it is frozen behind a shared const pointer. A failed extraction is
// recorded as a test failure that names the path.
std::shared_ptr<const FileExtraction> extract(const std::string& path, const std::string& text) {
  static const auto php = NewExtractor(ResolveMode::Scoped);
  auto x = php->Extract(path, text);
  EXPECT_TRUE(x.ok()) << path;
  x->language = "php";
  return std::make_shared<const FileExtraction>(std::move(*x));
}

// Only the first occurrence of from is replaced. If from is missing, a failure is recorded and the
// text comes back unchanged. An edit whose anchor text has drifted therefore fails loudly instead
// of quietly changing nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each edit is compared both ways: the index built on the one before must dump exactly like a
// fresh index, and it may bind again no more files than the edit allows.
TEST(PhpRebinding, EachEditBindsAsAFreshIndexAndRedoesOnlyWhatItReaches) {
  struct Edit {
    const char* what;
    std::function<void(Files&)> apply;
    size_t mostBound;  // files bound again at most (the application has 8 to 10)
  };
  // The edits run in order, each on the files the previous edit left. So "the import restored"
  // undoes the edit just before it, and the last edits see the extra function and the inserted
  // declarations. In the parent-class edit, mostBound is 2: Model.php itself, plus Post.php, whose
  // $this->refresh() now has a target in its parent.
  const std::vector<Edit> edits = {
      {"a body changes: only its file",
       [](Files& f) { f["src/Services/Mailer.php"] = replaced(f["src/Services/Mailer.php"], "return strlen", "$this->send(); return strlen"); },
       1},
      {"a function appended: only its file",
       [](Files& f) { f["src/Models/User.php"] += "\nfunction extra() { return extra(); }\n"; }, 1},
      {"the parent class gains the method a subclass calls",
       [](Files& f) {
         // refresh is inserted before touch, inside Model. Post's existing $this->refresh() call
         // can then reach it through extends.
         f["src/Base/Model.php"] = replaced(f["src/Base/Model.php"], "    public function touch()",
                                            "    public function refresh() { return $this; }\n    public function touch()");
       },
       2},
      {"a method renamed: its callers by class and by name",
       [](Files& f) { f["src/Base/Connection.php"] = replaced(f["src/Base/Connection.php"], "function close()", "function shutdown()"); },
       2},
      {"a use import changes in the file itself",
       [](Files& f) { f["src/Models/User.php"] = replaced(f["src/Models/User.php"], "use App\\Base\\Connection;", "use App\\Other\\Connection;"); },
       1},
      {"a use import of the parent class changes: what its subclasses inherit",
       [](Files& f) { f["src/Base/Model.php"] = replaced(f["src/Base/Model.php"], "use App\\Support\\Loggable;", "use App\\Gone\\Loggable;"); },
       3},
      {"the import restored",
       [](Files& f) { f["src/Base/Model.php"] = replaced(f["src/Base/Model.php"], "use App\\Gone\\Loggable;", "use App\\Support\\Loggable;"); },
       3},
      {"a declaration inserted first: the others move",
       [](Files& f) { f["src/Base/Connection.php"] = replaced(f["src/Base/Connection.php"], "class Connection", "function version() { return 1; }\n\nclass Connection"); },
       1},
      {"a property's type changes",
       [](Files& f) { f["src/Base/Model.php"] = replaced(f["src/Base/Model.php"], "protected Connection $conn;", "protected \\App\\Other\\Connection $conn;"); },
       3},
      {"a called function removed",
       [](Files& f) { f["src/helpers.php"] = replaced(f["src/helpers.php"], "function helper() { return 1; }\n", ""); }, 2},
      {"a new file declaring a method of a name called on unknown values",
       [](Files& f) { f["src/Base/Cache.php"] = "<?php\nnamespace App\\Base;\n\nclass Cache {\n    public function close() {}\n}\n"; },
       2},
      {"a new class shadowing an imported one's short name",
       [](Files& f) { f["src/Models/Connection.php"] = "<?php\nnamespace App\\Models;\n\nclass Connection {\n    public function close() {}\n}\n"; },
       2},
      {"a file removed: its importers and callers by name", [](Files& f) { f.erase("src/Other/Connection.php"); }, 2},
  };

  // The same held value is passed to every extractAll call, across the first build and every edit.
  Files files = kApp;
  rebind::Held held;
  // The first index has no predecessor, so every file is bound. That gives 8 for kApp.
  auto before = std::make_unique<projectIndex>(rebind::extractAll(files, held, extract), ResolveMode::Scoped);
  EXPECT_EQ(before->filesBound(), files.size());
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.apply(files);
    // after and fresh are built from the same chunks, so any difference in their dumps comes only
    // from rebinding on top of before.
    auto chunks = rebind::extractAll(files, held, extract);
    // Passing before.get() is what lets this index bind again only the files an edit reaches. The
    // fresh index below gets no predecessor.
    auto after = std::make_unique<projectIndex>(chunks, ResolveMode::Scoped, before.get());
    const projectIndex fresh(chunks, ResolveMode::Scoped);
    EXPECT_EQ(rebind::dump(*after), rebind::dump(fresh));
    // This bounds how much work the edit caused. Equal dumps alone would pass even if every file
    // were bound again.
    EXPECT_LE(after->filesBound(), e.mostBound);
    // The new index becomes the predecessor, so each edit is measured against the index just
    // built, not against the first one.
    before = std::move(after);
  }
}

}  // namespace
}  // namespace tarnwick::outline::phpext
