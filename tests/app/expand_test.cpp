// The expansion: the rule's cases, text a value inserts, the text limit; and
// the copy loop's Expander against the rule on random lines and values made
// from the placeholder table, failing where the rule fails.
#include "app/expand.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <utility>

#include "failure/failure.hpp"
#include "support/placeholder_pieces.hpp"
#include "support/sample_values.hpp"

namespace kestrin {
namespace {

using testing::CompletingValues;
using testing::completingValues;
using testing::placeholderPieces;
using testing::sampleValues;

std::string expanded(std::string line, const FieldValues& values = sampleValues()) {
    expandPlaceholders(line, values);
    return line;
}

TEST(ExpandPlaceholders, Cases) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"no placeholders @ here @@", "no placeholders @ here @@"},
        {"@PROT@", "Zmodem      "},
        {"[@FORMAT@]", "[QWK]"},
        {"@MAXCONF@/@MAXDOWN@", "25   /100  "},
        {"@TCDATE@ and @TCDATE@", "01-08-92   and @TCDATE@"},
        {"@TCTIME@ middle @EXPORT@", "12:34 middle NO "},
        {"@tcdate@ @TCDATE", "@tcdate@ @TCDATE"},
        {"@TCDATE@TCTIME@", "01-08-92  TCTIME@"},
        {"Last call: @TCDATE@ @TCTIME@", "Last call: 01-08-92   12:34"},
        {"@OWNMAIL@@NEWFILE@@NEWBULL@@HANGUP@@ATTACH@@EXPORT@@FORMAT@@MAXATT@@PACKER@",
         "YESNO YESNO YESNO QWK-1   Zip archiver                  "},
        {"x\n@PROT@\n@PROT@\r", "x\nZmodem      \n@PROT@\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(expanded(c.line), c.expected);
    }
}

TEST(ExpandPlaceholders, InsertedTextIsSearchedByLaterRowsOnly) {
    FieldValues v = sampleValues();
    // A packer name holding a later row's placeholder: that one is replaced,
    // the operator's own @FORMAT@ further right stays.
    v.packer = fixedField("Zip @FORMAT@", 30);
    EXPECT_EQ(expanded("@PACKER@ [@FORMAT@]", v), "Zip QWK" + std::string(18, ' ') + " [@FORMAT@]");
    // An earlier row's placeholder inside a value stays literal.
    v.packer = fixedField("@PROT@", 30);
    EXPECT_EQ(expanded("@PACKER@", v), fixedField("@PROT@", 30));
    // An inserted value can complete a placeholder with the text beside it.
    v.tcTime = "@PROT";
    EXPECT_EQ(expanded("@TCTIME@@", v), "Zmodem      ");
}

TEST(ExpandPlaceholders, TheTextLimit) {
    const FieldValues v = sampleValues();
    // @PACKER@ grows the line by 22: up to exactly 32,767 is fine.
    std::string fits(kTextLimit - 22 - 8, 'x');
    fits += "@PACKER@";
    EXPECT_EQ(expanded(fits, v).size(), kTextLimit);
    std::string tooLong = "x" + fits;
    try {
        expandPlaceholders(tooLong, v);
        FAIL() << "a line past 32,767 characters must fail";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::illegalFunctionCall);
    }
    // Shrinking rows never fail, however long the line.
    std::string shrinks(kTextLimit - 8, 'x');
    shrinks += "@TCTIME@";
    EXPECT_EQ(expanded(shrinks, v).size(), kTextLimit - 3);
}

// The copy loop's engine must give exactly what the rule gives, overlaps,
// repeated placeholders and values that form placeholders included. Lines
// and values are made of the table's placeholders and pieces of them.
TEST(Expander, AgreesWithTheRowByRowRule) {
    std::mt19937 random(20261223);
    const FieldValues plain = sampleValues();
    const CompletingValues completing = completingValues(sampleValues());
    std::vector<std::string> pieces = placeholderPieces();
    pieces.push_back(completing.line);
    const auto randomText = [&](unsigned most) {
        std::string text;
        for (unsigned n = random() % (most + 1); n > 0; --n) text += pieces[random() % pieces.size()];
        return text;
    };
    // Values of pieces too, at signs included: a new set every 500 lines.
    FieldValues pieced;
    std::optional<Expander> piecedEngine;
    Expander plainEngine(plain);
    Expander completingEngine(completing.values);
    for (int i = 0; i < 20000; ++i) {
        if (i % 500 == 0) {
            for (const auto& row : kPlaceholderTable)
                pieced.*row.value = random() % 2 ? plain.*row.value : fixedField(randomText(3), row.width);
            piecedEngine.emplace(pieced);
        }
        const std::string line = randomText(11);
        for (const auto& [values, engine] :
             {std::pair{&plain, &plainEngine}, std::pair{&completing.values, &completingEngine},
              std::pair{&std::as_const(pieced), &*piecedEngine}}) {
            std::string reference = line;
            expandPlaceholders(reference, *values);
            ASSERT_EQ(engine->expand(line), reference) << "line: " << line;
        }
    }
}

TEST(Expander, FailsLikeTheRowByRowRuleAtTheTextLimit) {
    const FieldValues v = sampleValues();
    std::string line(kTextLimit - 30, 'x');
    line += "@PACKER@@TCTIME@";  // -3 first in table order, then +22 passes the limit
    Expander expander(v);
    EXPECT_THROW(expander.expand(line), Failure);
    std::string reference = line;
    EXPECT_THROW(expandPlaceholders(reference, v), Failure);
    // Shrinking first and growing within the limit is fine.
    line.erase(0, 10);
    EXPECT_EQ(expander.expand(line), expanded(line, v));
}

}  // namespace
}  // namespace kestrin
