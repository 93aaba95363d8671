/*
 * Checks how a name from an object file becomes the name written: a table of changes is tried
 * first, and a name that no entry changes goes to the undecorator unless that is forbidden. Each
 * test feeds names through a NameRun, which calls the rewriting on a real conversion state and
 * reads the name and the result code back from the output. Table entries count their matches in
 * the run's options, so the order and number of calls within a test matter. A new NameRun starts
 * with fresh counts.
 */
#include "names/name_rewriting.h"

#include <gtest/gtest.h>

#include "names/name_run.h"
#include "bytes/failure.h"
#include "support/failure_of.h"

namespace kavro::test {
namespace {

// An entry with wanted occurrence 0 applies to every match. The count ends at 2 because _other@4
// does not match and goes to the undecorator instead.
TEST(NameRewriting, EveryOccurrenceReplacedAndNeverUndecorated) {
    NameRun run;
    run.options().external_changes.add(change("_foo@4", "Bar"));
    EXPECT_EQ(run.external("_foo@4"), (Rewritten{"Bar", 0}));
    EXPECT_EQ(run.external("_foo@4"), (Rewritten{"Bar", 0}));
    EXPECT_EQ(run.external("_other@4"), (Rewritten{"other", 0}));
    EXPECT_EQ(run.options().external_changes.entries()[0].hits, 2);
}

// Both entries count every match, whichever of them applies. The second call therefore brings both
// to 2, which is what the entry for b waits for.
TEST(NameRewriting, WantedOccurrencesEachApplyOnceAndAllEntriesCount) {
    NameRun run;
    run.options().external_changes.add(change("_xy", "a", 1));
    run.options().external_changes.add(change("_xy", "b", 2));
    EXPECT_EQ(run.external("_xy"), (Rewritten{"a", 0}));
    EXPECT_EQ(run.external("_xy"), (Rewritten{"b", 0}));
    EXPECT_EQ(run.external("_xy"), (Rewritten{"xy", 0})) << "past both: undecorated";
    EXPECT_EQ(run.external("_xy"), (Rewritten{"xy", 0}));
    EXPECT_EQ(run.options().external_changes.entries()[0].hits, 4);
    EXPECT_EQ(run.options().external_changes.entries()[1].hits, 4);
}

TEST(NameRewriting, LastApplyingEntryWins) {
    NameRun run;
    run.options().external_changes.add(change("x", "a"));
    run.options().external_changes.add(change("x", "bb"));
    EXPECT_EQ(run.external("x"), (Rewritten{"bb", 0}));
    EXPECT_EQ(run.external("x"), (Rewritten{"bb", 0}));
    // An entry that applies this time wins over an earlier one that always does.
    NameRun once;
    once.options().external_changes.add(change("x", "always"));
    once.options().external_changes.add(change("x", "second", 2));
    EXPECT_EQ(once.external("x"), (Rewritten{"always", 0}));
    EXPECT_EQ(once.external("x"), (Rewritten{"second", 0}));
    EXPECT_EQ(once.external("x"), (Rewritten{"always", 0}));
}

// The count has 16 bits. Call 65,536 takes it from 65,535 to 0, and the next makes it 1 again, the
// occurrence the entry wants.
TEST(NameRewriting, PassedOccurrenceAppliesAgainOnlyWhenHitsWrap) {
    NameRun run;
    run.options().external_changes.add(change("_xy", "a", 1));
    EXPECT_EQ(run.external("_xy"), (Rewritten{"a", 0}));
    // ASSERT_EQ ends the test at the first wrong name, where EXPECT_EQ could report thousands.
    for (int i = 2; i <= 65536; ++i) ASSERT_EQ(run.external("_xy").name, "xy") << "name " << i;
    EXPECT_EQ(run.options().external_changes.entries()[0].hits, 0);
    EXPECT_EQ(run.external("_xy"), (Rewritten{"a", 0})) << "hits wrapped from 65,535 to 0, then 1";
    EXPECT_EQ(run.external("_xy"), (Rewritten{"xy", 0}));
}

// _foo only becomes foo in the undecorator, after the table has been tried, so the entry for foo
// neither applies nor counts.
TEST(NameRewriting, OldNameIsComparedBeforeUndecoration) {
    NameRun run;
    run.options().external_changes.add(change("foo", "bar"));
    EXPECT_EQ(run.external("_foo"), (Rewritten{"foo", 0}));
    EXPECT_EQ(run.external("Foo"), (Rewritten{"Foo", 0})) << "case-sensitive";
    EXPECT_EQ(run.external("fo"), (Rewritten{"fo", 0}));
    EXPECT_EQ(run.options().external_changes.entries()[0].hits, 0);
}

// Both calls write foo, but result 1 comes from the undecorator when it removes the __imp_ prefix.
// A name the table changes does not get there and gives 0.
TEST(NameRewriting, RenamedImportPointerHasNoImportResult) {
    NameRun run;
    EXPECT_EQ(run.external("__imp__foo@4"), (Rewritten{"foo", 1}));
    run.options().external_changes.add(change("__imp__foo@4", "foo"));
    EXPECT_EQ(run.external("__imp__foo@4"), (Rewritten{"foo", 0}));
}

TEST(NameRewriting, EmptyTableGoesStraightToTheUndecorator) {
    NameRun run;
    EXPECT_EQ(run.external("_foo@8"), (Rewritten{"foo", 0}));
    EXPECT_EQ(run.external(""), (Rewritten{"", 0}));
}

// An empty old name is no wildcard: it leaves _a_ to the undecorator, and the count stays at 1.
TEST(NameRewriting, EmptyOldNameMatchesOnlyTheEmptyName) {
    NameRun run;
    run.options().external_changes.add(change("", "anonymous"));
    EXPECT_EQ(run.external(""), (Rewritten{"anonymous", 0}));
    EXPECT_EQ(run.external("_a_"), (Rewritten{"a_", 0}));
    EXPECT_EQ(run.options().external_changes.entries()[0].hits, 1);
}

TEST(NameRewriting, NameWithZeroByteMatchesNoEntry) {
    NameRun run;
    run.options().external_changes.add(change("a", "b"));
    // The length argument keeps the zero in the string. Compared only up to the zero, the name
    // would equal the entry's a.
    EXPECT_EQ(run.external(std::string("a\0", 2)), (Rewritten{std::string("a\0", 2), 0}));
    EXPECT_EQ(run.options().external_changes.entries()[0].hits, 0);
}

TEST(NameRewriting, UndecorationStopsForUMinusLocalRecordsAndCallersThatForbidIt) {
    struct Case {
        const char* what;
        void (*set)(NameRun&);
        Undecorate undecorate;
    };
    // The first case forbids undecoration by option although the caller allows it; the other two
    // leave the options alone and forbid it through the argument.
    const Case cases[] = {
        {"/U-", [](NameRun& run) { run.options().undecorating.disabled = true; }, Undecorate::Yes},
        {"local record", [](NameRun&) {}, undecorate_unless(true)},
        {"caller", [](NameRun&) {}, Undecorate::No},
    };
    for (const Case& c : cases) {
        NameRun run;
        c.set(run);
        EXPECT_EQ(run.rewrite("_foo@4", run.options().external_changes, c.undecorate),
                  (Rewritten{"_foo@4", 0}))
            << c.what;
        EXPECT_EQ(run.rewrite("__imp__foo@4", run.options().external_changes, c.undecorate),
                  (Rewritten{"__imp__foo@4", 0}))
            << c.what;
        // The table still applies, and still counts.
        run.options().external_changes.add(change("_foo@4", "Bar"));
        EXPECT_EQ(run.rewrite("_foo@4", run.options().external_changes, c.undecorate),
                  (Rewritten{"Bar", 0}))
            << c.what;
    }
}

TEST(NameRewriting, KeepFlagsReachTheUndecorator) {
    NameRun run({"/U_*", "/U*_"});
    EXPECT_EQ(run.external("_foo"), (Rewritten{"_foo", 0}));
    EXPECT_EQ(run.external("foo_"), (Rewritten{"foo_", 0}));
}

// All three tables have an entry for x, so the new name shows which one was used. A count of 1 in
// each shows that no call touched another table.
TEST(NameRewriting, UsesOnlyTheTableItIsGiven) {
    NameRun run({"/CLx=lname", "/CEx=external", "/CPx=public"});
    EXPECT_EQ(run.rewrite("x", run.options().lname_changes, Undecorate::No).name, "lname");
    EXPECT_EQ(run.rewrite("x", run.options().external_changes).name, "external");
    EXPECT_EQ(run.rewrite("x", run.options().public_changes).name, "public");
    for (const NameChangeTable* table :
         {&run.options().lname_changes, &run.options().external_changes,
          &run.options().public_changes})
        EXPECT_EQ(table->entries()[0].hits, 1);
}

// A counted name has one byte for its length, so 255 is the most it can give. The table takes the
// longer name without complaint; the failure comes only when a name is rewritten to it.
TEST(NameRewriting, NewNameOf255CharactersFitsAndLongerIsInvalidInput) {
    NameRun run;
    run.options().external_changes.add(change("a", std::string(255, 'n')));
    run.options().external_changes.add(change("b", std::string(256, 'n')));
    EXPECT_EQ(run.external("a").name, std::string(255, 'n'));
    EXPECT_EQ(failure_of([&] { run.external("b"); }), kInvalidInputMessage)
        << "a 256-character new name was written";
}

TEST(NameRewriting, WritesAtTheCursorAfterWhatIsThere) {
    NameRun run;
    OutputStream& out = run.state().output;
    out.u8(0x8C);
    out.u16(0x1234);
    EXPECT_EQ(run.external("_foo"), (Rewritten{"foo", 0}));
    EXPECT_EQ(out.byte_at(0), 0x8C);
    EXPECT_EQ(out.u16_at(1), 0x1234);
    // Three bytes were there before; the length byte and the three letters of foo add four.
    EXPECT_EQ(out.cursor(), 3u + 4u);
}

}  // namespace
}  // namespace kavro::test
