/*
 * Checks the subscription rules, which are combined into trees by And, Or, Xor and Not and answer
 * whether a change applies. ScriptedRule serves as a leaf with a known answer and writes each
 * question and each deletion into the fixture's Journal. From that the tests read the order of
 * evaluation, where it stops, and who deletes what. The journal is held by reference, so rules
 * must be gone before the fixture is.
 */
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace arvolt::core::streamcore;

namespace {

// A rule with a fixed answer that records every call and its own destruction.
struct Journal
{
    std::vector<std::string> calls;
    std::vector<std::string> deleted;
};

class ScriptedRule : public ISubscriptionRule
{
public:
    ScriptedRule(std::string name, bool answer, Journal& journal)
        : name(std::move(name)), answer(answer), journal(journal)
    {
    }
    ~ScriptedRule() override { journal.deleted.push_back(name); }
    bool Applies(SubscriptionArgs&) const override
    {
        // Applies is const, but the journal is a reference to an outside object and can still be
        // written to.
        journal.calls.push_back(name);
        return answer;
    }
    // The clone's name gets an added apostrophe, so "a" becomes "a'" and the shared journal can
    // tell copies from originals.
    ISubscriptionRule* Clone() const override { return new ScriptedRule(name + "'", answer, journal); }

private:
    std::string name;
    bool answer;
    Journal& journal;
};

class SubscriptionRulesTest : public testing::Test
{
protected:
    bool applies(ISubscriptionRule const& rule, StreamChangeType change = NewSample)
    {
        SubscriptionArgs args{change, sample, caller};
        return rule.Applies(args);
    }
    ISubscriptionRule* scripted(std::string name, bool answer)
    {
        return new ScriptedRule(std::move(name), answer, journal);
    }

    // Members are initialised in declaration order, so type must stand before sample, whose
    // initialiser takes its address.
    StreamType type;
    Sample sample{&type};
    arvolt::CallerId caller;
    Journal journal;
};

TEST_F(SubscriptionRulesTest, AnswersOfTheSimpleRules)
{
    std::unique_ptr<ISubscriptionRule> always(Always());
    std::unique_ptr<ISubscriptionRule> never(Not(Always()));
    std::unique_ptr<ISubscriptionRule> bothXor(Xor(Always(), Always()));
    std::unique_ptr<ISubscriptionRule> pushes(HasStreamChangeType(NewSample));
    // Change types are compared for an exact match: a rule made for 3 accepts 3 and rejects
    // NewSample.
    std::unique_ptr<ISubscriptionRule> forwarded(HasStreamChangeType(StreamChangeType(3)));

    EXPECT_TRUE(applies(*always));
    EXPECT_TRUE(applies(*always, StreamChangeType(7)));
    EXPECT_FALSE(applies(*never));
    EXPECT_FALSE(applies(*bothXor));
    EXPECT_TRUE(applies(*pushes));
    EXPECT_FALSE(applies(*pushes, StreamChangeType(3)));
    EXPECT_TRUE(applies(*forwarded, StreamChangeType(3)));
    EXPECT_FALSE(applies(*forwarded));
}

TEST_F(SubscriptionRulesTest, LogicalRulesAskTheirSidesInOrderAndStopWhenDecided)
{
    struct Case
    {
        ISubscriptionRule* (*combine)(ISubscriptionRule*, ISubscriptionRule*);
        bool left, right, result;
        std::vector<std::string> calls;
    };
    // And stops after a false left side and Or after a true one, so just "a" is journalled there.
    // Xor needs both answers in each case.
    std::vector<Case> cases = {
        {And, false, true, false, {"a"}},       {And, true, false, false, {"a", "b"}},
        {And, true, true, true, {"a", "b"}},    {Or, true, false, true, {"a"}},
        {Or, false, true, true, {"a", "b"}},    {Or, false, false, false, {"a", "b"}},
        {Xor, true, true, false, {"a", "b"}},   {Xor, false, true, true, {"a", "b"}},
        {Xor, false, false, false, {"a", "b"}},
    };
    for (auto const& c : cases) {
        // All rows share the fixture's journal, so calls from the previous row would otherwise be
        // counted in this one.
        journal.calls.clear();
        std::unique_ptr<ISubscriptionRule> rule(c.combine(scripted("a", c.left), scripted("b", c.right)));
        EXPECT_EQ(applies(*rule), c.result);
        EXPECT_EQ(journal.calls, c.calls);
    }
}

TEST_F(SubscriptionRulesTest, CombinedRulesOwnTheirTreeAndCloneItDeeply)
{
    // Not turns a's false into true, so And goes on to Or, where b is false and c decides with
    // true. All three leaves are therefore asked.
    std::unique_ptr<ISubscriptionRule> rule(
        And(Not(scripted("a", false)), Or(scripted("b", false), scripted("c", true))));
    std::unique_ptr<ISubscriptionRule> copy(rule->Clone());
    // The original goes first, so a copy that still shared nodes with it would show up in the
    // journal or fail when used.
    rule.reset();
    EXPECT_EQ(journal.deleted, (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_TRUE(applies(*copy));
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"a'", "b'", "c'"}));
    copy.reset();
    EXPECT_EQ(journal.deleted, (std::vector<std::string>{"a", "b", "c", "a'", "b'", "c'"}));
}

} // namespace
