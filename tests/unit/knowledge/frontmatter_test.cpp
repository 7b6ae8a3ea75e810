#include "knowledge/frontmatter.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace tarnwick::knowledge {
namespace {

// What a YAML reader makes of `value` written the way topic files write it.
std::string readBack(const std::string& value) {
  // Putting the scalar after "topic: " tests it where it stands in a real header; if the result is
  // not valid YAML, yaml-cpp throws and the test fails.
  YAML::Node doc = YAML::Load("topic: " + yamlScalar(value) + "\n");
  const YAML::Node n = doc["topic"];
  EXPECT_TRUE(n.IsScalar()) << value;
  // Returns a marker for a non-scalar so that the caller's comparison fails with a readable value.
  return n.IsScalar() ? n.Scalar() : "<not a scalar>";
}

TEST(Frontmatter, PlainWhereSafeQuotedWhereNot) {
  // Each of these must come back from yamlScalar unchanged and read back as itself: colons, hashes
  // and dashes inside a word, digits followed by letters, and words that merely begin like a
  // boolean, such as "yesterday", all stay plain.
  for (const char* v : {"auth", "My Topic", "api-client", "c++ (core)", "a---b", "a:b", "a#b", "x,y", "v1.2", "1st place",
                        "2fa", "Ünïcödé 名前", "e5", "yesterday", "a ' b", "don't", "a \"b\"", "path/to"}) {
    EXPECT_EQ(yamlScalar(v), v) << v;
    EXPECT_EQ(readBack(v), v);
  }
  // Texts that some YAML 1.1 or 1.2 reader would take for something else, or that cannot stand plain.
  for (const std::string& v : std::vector<std::string>{"", "true", "True", "FALSE", "yes", "No", "on", "OFF", "y", "n", "null", "Null", "~", "123", "-7",
                        "+12", "0x1F", "0o17", "0b101", "017", "1_000", "1:20", "190:20:30.15", "1.5", ".5", "1e3",
                        "1.5E+3", ".inf", "-.Inf", ".NaN", ".", "...", "2024-01-15", "2024-1-5", "2024-01-15T10:20:30Z",
                        "2024-01-15 10:20:30", "<<", "=", "- item", "-x", "? q", ":x", ",x", "[x]", "]x", "{x}", "}x",
                        "#x", "&a", "*a", "!tag", "|x", ">x", "'x'", "\"x\"", "%x", "@x", "`x", "a: b", "a:", "a #b",
                        " lead", "trail ", "\tx", "x\ty", "line\nbreak", "cr\rx", std::string("nul\0x", 5), "bell\a", "del\x7f",
                        "c1\xc2\x85", "ls\xe2\x80\xa8", "bom\xef\xbb\xbf", "back\\slash\n", "---", "\xc2\xa0nbsp"}) {
    // Every value here must be double-quoted, neither single-quoted nor left plain, and must still
    // read back byte for byte; this includes the five-byte string with an embedded NUL, control
    // characters and line breaks.
    std::string quoted = yamlScalar(v);
    // Checks only the outer quotes; the read-back on the next line is what checks the escaping
    // inside them.
    EXPECT_TRUE(!quoted.empty() && quoted.front() == '"' && quoted.back() == '"') << v << " -> " << quoted;
    EXPECT_EQ(readBack(v), v) << quoted;
  }
}

TEST(Frontmatter, WritesTheFixedLayout) {
  KnowledgeFile file;
  // The timestamp fields are year, month, day, hour, minute, second, nanoseconds and UTC offset in
  // seconds, as the expected line shows: 500000000 ns is written ".5" and 3600 s is written
  // "+01:00".
  file.Frontmatter = {"Auth flow", {"auth", "true", "a: b"}, {2026, 3, 1, 10, 15, 0, 500000000, 3600}};
  file.Content = "# Auth\n\nBody without final newline";
  auto text = renderKnowledgeFile(file);
  ASSERT_TRUE(text.ok());
  // The order is topic, tags as a block list, last_updated, then the closing delimiter and one
  // blank line; "true" and "a: b" are quoted by yamlScalar's rules, and the content is copied as
  // given, with no final newline added.
  EXPECT_EQ(*text,
            "---\n"
            "topic: Auth flow\n"
            "tags:\n"
            "  - auth\n"
            "  - \"true\"\n"
            "  - \"a: b\"\n"
            "last_updated: 2026-03-01T10:15:00.5+01:00\n"
            "---\n\n"
            "# Auth\n\nBody without final newline");

  // With no tags, the tags key is left out entirely; a zero timestamp renders as year 1 in UTC
  // with "Z"; empty content still leaves the blank line after the header.
  file.Frontmatter = {"123", {}, {}};
  file.Content = "";
  EXPECT_EQ(*renderKnowledgeFile(file), "---\ntopic: \"123\"\nlast_updated: 0001-01-01T00:00:00Z\n---\n\n");

  // Invalid UTF-8 fails the whole render, and the message shows the bad byte as a \xff escape
  // instead of the raw byte.
  file.Frontmatter.Topic = "bad \xff";
  auto bad = renderKnowledgeFile(file);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "topic \"bad \\xff\" is not valid UTF-8");
}

TEST(Frontmatter, RoundTripsThroughTheFile) {
  KnowledgeFile file;
  // Combines hard cases: a topic and a tag containing "---", an empty tag, a tag that reads as
  // null, a newline inside a tag, 40 ns, and a negative offset.
  file.Frontmatter = {"--- x ---", {"", "null", "名前", "a\nb", "#c", "x ---"}, {2025, 7, 4, 1, 2, 3, 40, -7 * 3600}};
  // The lines of three dashes in the body must not be taken for the end of the header when the
  // file is read back.
  file.Content = "Body\n---\nMore after a rule\n---\nend";
  auto back = parseKnowledgeFile(*renderKnowledgeFile(file));
  ASSERT_TRUE(back.ok()) << back.error().message;
  // Frontmatter is compared as a whole, so every field, the nanoseconds and the offset included,
  // has to survive the round trip.
  EXPECT_EQ(back->Frontmatter, file.Frontmatter);
  EXPECT_EQ(back->Content, file.Content);
}

TEST(Frontmatter, ReadsFiles) {
  // `preamble` defaults to empty, so only the case with text before the opening delimiter needs to
  // set it.
  struct Case {
    const char* name;
    std::string text;
    Frontmatter fm;
    std::string content;
    std::string preamble = "";
  } cases[] = {
      {"no delimiters: all content, untouched", "  just text\n\n", {}, "  just text\n\n"},
      {"one delimiter only", "---\ntopic: x\n", {}, "---\ntopic: x\n"},
      {"text before the opening line is kept apart; content trimmed", "pre\n\namble\n---\ntopic: t\n---\n\n  body \n\n",
       {"t", {}, {}}, "body", "pre\n\namble\n"},
      {"CRLF delimiters", "---\r\ntopic: t\r\ntags: [a, b]\r\n---\r\nbody\r\n", {"t", {"a", "b"}, {}}, "body"},
      {"empty frontmatter", "---\n---\nbody", {}, "body"},
      {"null document", "---\n~\n---\nbody", {}, "body"},
      {"unknown keys ignored", "---\ntopic: t\nauthor: me\nextra: {a: [1]}\n---\n", {"t", {}, {}}, ""},
      {"scalars of any kind read as their text", "---\ntopic: 123\ntags: [true, 1.5, null, 2024-01-01]\n---\n",
       {"123", {"true", "1.5", "", "2024-01-01"}, {}}, ""},
      {"date alone", "---\nlast_updated: 2024-01-15\n---\n", {"", {}, {2024, 1, 15}}, ""},
      {"timestamp with space and zone", "---\nlast_updated: 2024-01-15 10:20:30 +02:00\n---\n",
       {"", {}, {2024, 1, 15, 10, 20, 30, 0, 7200}}, ""},
      {"quoted RFC 3339", "---\nlast_updated: \"2024-01-15T10:20:30.5-03:00\"\n---\n",
       {"", {}, {2024, 1, 15, 10, 20, 30, 500000000, -3 * 3600}}, ""},
      {"explicit timestamp tag", "---\nlast_updated: !!timestamp 2024-01-15\n---\n", {"", {}, {2024, 1, 15}}, ""},
      {"null time is the zero time", "---\nlast_updated:\n---\n", {}, ""},
      {"tags as one text are a comma-separated list", "---\ntags: php, laravel ,,\n---\n", {"", {"php", "laravel"}, {}}, ""},
      {"tags as one quoted text too", "---\ntags: \"solo\"\n---\n", {"", {"solo"}, {}}, ""},
      {"body lines of three dashes stay in the content", "---\ntopic: t\n---\na\n---\nb\n---\n", {"t", {}, {}},
       "a\n---\nb\n---"},
  };
  // Without both delimiters, the whole text is content and nothing is trimmed; with a header, the
  // content loses its surrounding blank lines and spaces. A null tag item reads as an empty text,
  // and a bare date reads as a timestamp whose other fields are zero.
  for (const auto& c : cases) {
    auto got = parseKnowledgeFile(c.text);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->Frontmatter, c.fm) << c.name;
    EXPECT_EQ(got->Content, c.content) << c.name;
    EXPECT_EQ(got->Preamble, c.preamble) << c.name;
  }
}

// A hand edit above the header survives every rewrite of the file, byte for byte, before the
// header it belongs to.
TEST(Frontmatter, TextBeforeTheHeaderIsWrittenBack) {
  // The preamble ends in CRLF followed by a bare LF, so the byte-for-byte check also covers mixed
  // line endings.
  const std::string text = "Note by hand: keep this.\r\n\n---\ntopic: t\n---\n\nbody";
  auto file = parseKnowledgeFile(text);
  ASSERT_TRUE(file.ok());
  file->Frontmatter.Tags = {"added"};
  file->Content = "new body";
  auto written = renderKnowledgeFile(*file);
  ASSERT_TRUE(written.ok());
  // Thirty bytes is the 27-byte preamble plus the "---" of the opening delimiter, so the header
  // must follow the preamble directly.
  EXPECT_EQ(written->substr(0, 30), "Note by hand: keep this.\r\n\n---");
  auto back = parseKnowledgeFile(*written);
  ASSERT_TRUE(back.ok());
  // Both reads give the same preamble, so writing it back neither added nor dropped a separator.
  EXPECT_EQ(back->Preamble, file->Preamble);
  EXPECT_EQ(back->Frontmatter, file->Frontmatter);
  EXPECT_EQ(back->Content, "new body");
}

TEST(Frontmatter, RejectsWhatDoesNotFit) {
  struct Case {
    std::string yaml;
    std::string message;
  } cases[] = {
      {"tags: {a: b}", "yaml: line 2: \"tags\" must be a list of texts"},
      {"tags:\n  - [nested]", "yaml: line 3: \"tags\" must be a list of texts"},
      {"topic: [a]", "yaml: line 2: \"topic\" must be a text"},
      {"last_updated: yesterday", "yaml: line 2: \"last_updated\" must be a timestamp (RFC 3339), got \"yesterday\""},
      {"last_updated: 12345", "yaml: line 2: \"last_updated\" must be a timestamp (RFC 3339), got \"12345\""},
      {"last_updated: \"2024-01-15\"", "yaml: line 2: \"last_updated\" must be a timestamp (RFC 3339), got \"2024-01-15\""},
      {"last_updated: 2024-02-30", "yaml: line 2: \"last_updated\" must be a timestamp (RFC 3339), got \"2024-02-30\""},
      {"last_updated: !!int 5", "yaml: line 2: \"last_updated\" must be a timestamp (RFC 3339), got \"5\""},
      {"last_updated: [2024-01-15]", "yaml: line 2: \"last_updated\" must be a timestamp (RFC 3339), got a collection"},
      {"topic: a\ntopic: b", "yaml: line 3: key \"topic\" appears more than once"},
      {"topic: a\n...\ntopic: b", "yaml: more than one document"},
      {"- a\n- b", "yaml: line 2: the frontmatter must be a mapping of keys to values"},
      {"just text", "yaml: line 2: the frontmatter must be a mapping of keys to values"},
      {"topic: \"unterminated", "yaml: the frontmatter ends inside a quoted text or a bracket"},
      {"tags: [a, b", "yaml: the frontmatter ends inside a quoted text or a bracket"},
      {"topic: a: b", "yaml: line 2: illegal map value"},
      {"topic: \"\\q\"", "yaml: line 2: unknown escape character: q"},
      {"topic: \xff", "yaml: invalid UTF-8"},
  };
  for (const auto& c : cases) {
    // A quoted date and an impossible date such as February 30 are rejected here, while an
    // unquoted valid date is accepted when files are read.
    auto got = parseKnowledgeFile("---\n" + c.yaml + "\n---\nbody");
    ASSERT_FALSE(got.ok()) << c.yaml;
    EXPECT_EQ(got.error().message, c.message) << c.yaml;
  }
}


TEST(FrontmatterSources, WrittenAfterTheThreeKeysAndReadBack) {
  KnowledgeFile file;
  // The fourth member is the sources list, empty here, so `without` is the rendering with only the
  // three keys.
  file.Frontmatter = {"auth", {"go"}, {2026, 3, 1, 10, 15, 0, 0, 0}, {}};
  file.Content = "Body";
  const std::string without = *renderKnowledgeFile(file);
  // Forty lowercase hex digits stay plain; the all-'1' sha further down is rendered quoted because
  // YAML would otherwise read it as a number.
  const std::string sha(40, 'a');
  file.Frontmatter.Sources = {{"src/auth/service.ts", sha, {"AuthService.login", "true"}}, {"server.go", std::string(40, '1'), {}}};
  auto text = renderKnowledgeFile(file);
  ASSERT_TRUE(text.ok());
  // The first three keys keep their bytes; the sources follow.
  const std::string head = without.substr(0, without.find("---\n\n"));
  // `head` stops just before the closing delimiter, so this checks that sources are appended after
  // last_updated without changing a byte of what comes before. An entry with no symbols has no
  // symbols key at all.
  EXPECT_EQ(*text, head +
                       "sources:\n"
                       "  - path: src/auth/service.ts\n"
                       "    sha: " + sha + "\n"
                       "    symbols:\n"
                       "      - AuthService.login\n"
                       "      - \"true\"\n"
                       "  - path: server.go\n"
                       "    sha: \"" + std::string(40, '1') + "\"\n"
                       "---\n\nBody");
  std::vector<std::string> notes;
  // The second argument collects notes from lenient reading; a file written by the renderer must
  // produce none.
  auto back = parseKnowledgeFile(*text, &notes);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back->Frontmatter, file.Frontmatter);
  EXPECT_TRUE(notes.empty());
}

TEST(FrontmatterSources, HandEditsAreReadLenientlyWithANote) {
  const std::string sha(40, 'b');
  struct Case {
    std::string sources;                  // the YAML from "sources:" on
    std::vector<std::string> paths;       // what is read
    std::vector<std::string> noteParts;   // one text each note holds, in order
  };
  // An empty sources key reads as no sources. A path loses a leading "./" and doubled slashes;
  // uppercase hex, a single symbol text and unknown keys are accepted without a note. Absolute
  // paths, and paths that leave or merely name the root, are dropped. A malformed entry is dropped
  // alone, with its own note. A second entry for the same normalised path, and a second sources
  // key, are ignored.
  const std::vector<Case> cases = {
      {"sources:\n", {}, {}},
      {"sources: src/a.go\n", {}, {"line 3: \"sources\" is not a list"}},
      {"sources:\n  - path: ./src//a.go\n    sha: " + std::string(40, 'B') + "\n    symbols: Run\n    note: kept aside\n",
       {"src/a.go"}, {}},
      {"sources:\n  - path: /etc/passwd\n    sha: " + sha + "\n  - path: ../x\n    sha: " + sha +
           "\n  - path: a/../..\n    sha: " + sha + "\n  - path: .\n    sha: " + sha + "\n",
       {},
       {"line 4: a \"sources\" entry is ignored: \"path\" must be a relative path",
        "line 6: a \"sources\" entry is ignored: \"path\"", "line 8: ", "line 10: "}},
      {"sources:\n  - path: a.go\n  - sha: " + sha + "\n  - path: b.go\n    sha: 12ab\n  - a.go\n  - path: c.go\n    sha: " +
           sha + "\n    symbols: {x: 1}\n",
       {},
       {"line 4: a \"sources\" entry is ignored: it has no \"sha\"", "line 5: a \"sources\" entry is ignored: it has no \"path\"",
        "line 6: a \"sources\" entry is ignored: \"sha\" must be 40 hex digits", "line 8: a \"sources\" entry is ignored: it is not a mapping",
        "line 9: a \"sources\" entry is ignored: \"symbols\" must be a list of names"}},
      {"sources:\n  - path: a.go\n    sha: " + sha + "\n  - path: ./a.go\n    sha: " + sha + "\nsources:\n  - path: b.go\n    sha: " + sha + "\n",
       {"a.go"},
       {"line 6: a second \"sources\" entry for a.go is ignored", "line 8: a second \"sources\" key is ignored"}},
      // Not YAML at all: the block is left out, the rest is read.
      {"sources:\n  - path: [open\n    sha: x\n", {}, {"the \"sources\" block is not valid YAML"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    auto fm = decodeFrontmatter("topic: t\nlast_updated: 2026-01-02T03:04:05Z\n" + c.sources, 1, &notes);
    ASSERT_TRUE(fm.ok()) << c.sources << fm.error().message;
    EXPECT_EQ(fm->Topic, "t");
    EXPECT_FALSE(fm->LastUpdated.isZero()) << c.sources;
    std::vector<std::string> paths;
    for (const auto& s : fm->Sources) paths.push_back(s.Path);
    EXPECT_EQ(paths, c.paths) << c.sources;
    ASSERT_EQ(notes.size(), c.noteParts.size()) << c.sources << (notes.empty() ? "" : notes[0]);
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_NE(notes[i].find(c.noteParts[i]), std::string::npos) << notes[i];
  }
  // A fault elsewhere is still an error: the lenience is for "sources" only.
  EXPECT_FALSE(decodeFrontmatter("topic: [open\nsources:\n  - x\n").ok());
}

}  // namespace
}  // namespace tarnwick::knowledge
