// The team records read from the core's replies with their defaults, and
// the role labels.
#include <QHash>
#include <QJsonArray>
#include <gtest/gtest.h>

#include "team_fixtures.hpp"
#include "team_records.hpp"

namespace team_records_test {

using tb::app::Team;
using tb::app::TeamInvite;
using tb::app::TeamWaiting;

// The match is exact: case and blanks count. "Admin", "WRITE" and " admin" fall through to "Can
// view", as do the unlisted "owner" and the empty code, so a code that is not recognised is shown
// with the label of the least access.
TEST(TeamRecords, RoleNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"admin", "Admin"}, {"write", "Can edit"}, {"read", "Can view"},  {"Admin", "Can view"},
        {"owner", "Can view"}, {"WRITE", "Can view"}, {"", "Can view"}, {" admin", "Can view"},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(Team::roleName(code), label) << code;
}

TEST(TeamRecords, TeamFromItsEntry) {
    // The second member carries nothing but its id, so that the defaults of a member can be read
    // next to a complete one in the same list.
    const QJsonObject full = tb::testing::team_entry(
        "t1", "Acme", "admin", true,
        {tb::testing::team_member("u1", "ana@example.com", "admin", true, true),
         QJsonObject{{"user_id", "u2"}}},
        {"Ops", "Web"});
    const Team t(full);
    EXPECT_EQ(t.id, "t1");
    EXPECT_EQ(t.name, "Acme");
    EXPECT_EQ(t.role, "admin");
    EXPECT_TRUE(t.isOwner);
    EXPECT_EQ(t.vaults, (QStringList{"Ops", "Web"}));
    ASSERT_EQ(t.members.size(), 2);
    EXPECT_EQ(t.members[0].email, "ana@example.com");
    EXPECT_TRUE(t.members[0].owner);
    EXPECT_TRUE(t.members[0].me);
    // The safety number is not passed to team_member here; the fixture supplies it, and safety_ana
    // is the value it must come back as.
    EXPECT_EQ(t.members[0].safety, tb::testing::safety_ana);
    // A member of which only the id is known.
    EXPECT_EQ(t.members[1].id, "u2");
    EXPECT_EQ(t.members[1].email, "(no email)");
    EXPECT_EQ(t.members[1].role, "read");
    EXPECT_FALSE(t.members[1].owner);
    EXPECT_FALSE(t.members[1].me);
    EXPECT_EQ(t.members[1].safety, "");

    // Mistyped keys count as missing; one odd element empties a list.
    struct Case {
        const char* name;
        QJsonObject o;
        // The whole record is compared with this, so a row also proves that the keys it does not
        // mention were left alone.
        Team expected;
    };
    Team empty;
    // The expected records start as copies of the full one and lose a single list. An odd element
    // must therefore empty its own list and leave the id, name, role, owner flag and other list as
    // they were.
    Team noMembers(full);
    noMembers.members.clear();
    Team noVaults(full);
    noVaults.vaults.clear();
    QJsonObject oddMember = full, oddVault = full, mistyped;
    // The first element is a valid member and is still dropped: one object and one text give no
    // members, not one. The vaults behave alike, where "Ops" is lost because of the 7 beside it.
    oddMember["members"] = QJsonArray{tb::testing::team_member("u1", "a@b", "admin"), "u2"};
    oddVault["projects"] = QJsonArray{"Ops", 7};
    // The texts "true" and "Ops" are not converted: the owner flag stays false and the vault list
    // stays empty. A null name counts as mistyped too.
    mistyped = {{"id", 1}, {"name", QJsonValue()}, {"role", true}, {"is_owner", "true"}, {"members", QJsonObject{}},
                {"projects", "Ops"}};
    const Case cases[] = {
        {"empty", {}, empty},
        {"a member not an object", oddMember, noMembers},
        {"a vault not a text", oddVault, noVaults},
        {"every key mistyped", mistyped, empty},
        {"role null", {{"role", QJsonValue()}}, empty},
    };
    for (const Case& c : cases) {
        const Team t(c.o);
        EXPECT_EQ(t, c.expected) << c.name;
        // Records that compare equal must hash equal, or a QHash or QSet keyed by them would miss
        // entries.
        EXPECT_EQ(qHash(t), qHash(c.expected)) << c.name;
    }
    // The table compares with a default Team, which says nothing about what that default holds;
    // these two lines pin it down.
    EXPECT_EQ(empty.role, "read");
    EXPECT_FALSE(empty.isOwner);
}

TEST(TeamRecords, ComparedFieldByField) {
    const Team base(tb::testing::team_entry("t1", "Acme", "write", false,
                                            {tb::testing::team_member("u1", "ana@example.com", "admin", true)}, {"Ops"}));
    // One copy for each of the six fields changed below. A field that is added to the comparison
    // needs a copy of its own here, or its absence from operator== would go unnoticed.
    QList<Team> changed(6, base);
    changed[0].id = "t2";
    changed[1].name = "Acme2";
    changed[2].role = "read";
    changed[3].isOwner = true;
    // The change sits inside a member, so the team's comparison has to go down into the members
    // and not stop at their number or ids.
    changed[4].members[0].safety = "0";
    changed[5].vaults = {"Web"};
    for (const Team& t : changed) EXPECT_NE(t, base);
    EXPECT_EQ(Team(base), base);
    EXPECT_EQ(qHash(Team(base)), qHash(base));
}

TEST(TeamRecords, InvitationAndWaitingDefaults) {
    struct Case {
        const char* name;
        QJsonObject o;
        QString id, team, role, by;
        bool accepted;
    };
    // In the last row the accepted flag is a text and the inviter a number. Both count as missing,
    // which gives false and "an admin".
    const Case cases[] = {
        {"full", tb::testing::my_invite("i1", "Acme", true, "bo@example.com"), "i1", "Acme", "write", "bo@example.com", true},
        {"empty", {}, "", "", "read", "an admin", false},
        {"accepted as text", {{"accepted", "true"}, {"invited_by", 3}}, "", "", "read", "an admin", false},
    };
    for (const Case& c : cases) {
        const TeamInvite i(c.o);
        EXPECT_EQ(i.id, c.id) << c.name;
        EXPECT_EQ(i.team, c.team) << c.name;
        EXPECT_EQ(i.role, c.role) << c.name;
        EXPECT_EQ(i.by, c.by) << c.name;
        EXPECT_EQ(i.accepted, c.accepted) << c.name;
    }

    // The id of someone waiting is the user's, not the invitation's: the entry has both "i1" and
    // "u2", and "u2" is kept.
    const TeamWaiting w(tb::testing::pending_invite("i1", "bo@example.com", "write", "u2"));
    EXPECT_EQ(w.id, "u2");
    EXPECT_EQ(w.email, "bo@example.com");
    EXPECT_EQ(w.safety, tb::testing::safety_bo);
    // A null and a number both read as an empty text. Unlike a member, someone waiting gets no
    // "(no email)" in its place.
    const TeamWaiting none(QJsonObject{{"user_id", QJsonValue()}, {"email", 5}});
    EXPECT_EQ(none.id, "");
    EXPECT_EQ(none.email, "");
    EXPECT_EQ(none.safety, "");
}

}  // namespace team_records_test
