// The logs of instances side by side, each a process of its own (KivanoChildProcess.cpp): the
// first free pair of names, the pair of a killed instance taken again, and a start without logs
// when every pair is taken.

#include "ProcessTestSupport.h"

#include "core/ProductVersionInfo.h"

#include <sys/file.h>

using namespace processtest;

namespace {

// Each child runs RunLogs in a process of its own, so the instances compete for log names through
// the file system alone.
class KivanoLogsTest : public ProcessTest {
protected:
    // Returns once the child has written ready.txt, which it does after opening its logs. Starts
    // made one after another therefore claim their names in call order. The reference stays valid
    // as more children start, because each Child is held by pointer.
    Child& StartLogs(const std::string& name, const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> variables = extra;
        variables["KIVANO_CHILD_NAME"] = name;
        // The name also becomes the report folder, so it must differ between children of one test.
        // The working folder lets a macro load "x.kiv" by its bare name.
        Child& child = Start("logs", name, variables, folder / "work");
        WaitForReport(child, "ready.txt");
        return child;
    }
    std::map<std::string, std::string> Report(const Child& child) {
        return ReadReport(child.folder / "ready.txt");
    }
    // Start points XDG_DATA_HOME at the "data" folder, so the path is built from there.
    std::string Logs() const {
        return (folder / "data" / "Kivano" / GetVersionText(VersionFormatFolder) / "logs").string();
    }
};

} // namespace

TEST_F(KivanoLogsTest, InstancesSideBySideTakeTheFirstFreePairAndAKilledOnesPairIsTakenAgain) {
    // The temporary stream closes at the end of this statement, so the model is complete before a
    // child loads it. 2 * 3.0 gives the 6 looked for below.
    std::ofstream(folder / "work" / "x.kiv") << "Main = {\n  KivVar a = 2 * 3.0;\n};\n";
    Child& first = StartLogs("first", {{"KIVANO_CHILD_MACRO", "load \"x.kiv\"\nprint Main.a\n"}});
    Child& second = StartLogs("second");
    Child& third = StartLogs("third");
    struct Row {
        Child* child;
        std::string output;
        std::string full;
    };
    const Row rows[] = {{&first, "Kivano.output.log", "Kivano.full.log"},
                        {&second, "Kivano00.output.log", "Kivano.00.full.log"},
                        {&third, "Kivano01.output.log", "Kivano.01.full.log"}};
    for (const Row& row : rows) {
        const std::map<std::string, std::string> report = Report(*row.child);
        EXPECT_EQ(report.at("opened"), "1") << row.output;
        EXPECT_EQ(report.at("output"), Logs() + "/" + row.output);
        EXPECT_EQ(report.at("full"), Logs() + "/" + row.full);
    }
    // The records logged before the logs were open head the output log; the macro's print
    // reaches the full log.
    const std::string firstOutput = Logs() + "/Kivano.output.log";
    EXPECT_TRUE(
        WaitFor([&] { return ReadWhole(firstOutput).find("instance first\n") != std::string::npos; }));
    EXPECT_TRUE(ReadWhole(firstOutput).starts_with("early record\n")) << ReadWhole(firstOutput);
    // The macro is only queued when ready.txt is written, so its print may come later.
    EXPECT_TRUE(WaitFor([&] {
        return ReadWhole(Logs() + "/Kivano.full.log").find("Main.a = 6;") != std::string::npos;
    })) << ReadWhole(Logs() + "/Kivano.full.log");
    EXPECT_NE(ReadWhole(Logs() + "/Kivano00.output.log").find("instance second\n"), std::string::npos);

    // A killed instance holds nothing: the next start takes its pair and empties it.
    Kill(first);
    // Kill has already reaped the first child, while the second and third still hold 00 and 01.
    Child& fourth = StartLogs("fourth");
    EXPECT_EQ(Report(fourth).at("output"), firstOutput);
    EXPECT_EQ(Report(fourth).at("full"), Logs() + "/Kivano.full.log");
    EXPECT_TRUE(
        WaitFor([&] { return ReadWhole(firstOutput).find("instance fourth\n") != std::string::npos; }));
    EXPECT_EQ(ReadWhole(firstOutput).find("instance first"), std::string::npos);
    // The fourth child gets no macro, so this text could only be left over from the first.
    EXPECT_EQ(ReadWhole(Logs() + "/Kivano.full.log").find("Main.a = 6;"), std::string::npos);
    for (Child* child : {&second, &third, &fourth})
        EXPECT_EQ(Stop(*child), 0);
}

TEST_F(KivanoLogsTest, WithEveryPairTakenTheStartGoesOnWithoutLogs) {
    std::filesystem::create_directories(Logs());
    std::vector<int> held;
    // -1 stands for the name without a number, then 0 to 99 give "00" to "99": 101 names in all.
    for (int choice = -1; choice < 100; ++choice) {
        char number[8];
        std::snprintf(number, sizeof number, "%.2i", choice);
        const std::string path =
            Logs() + (choice < 0 ? "/Kivano.output.log" : "/Kivano" + std::string(number) + ".output.log");
        // O_CLOEXEC keeps the child from inheriting these descriptors, and with them the locks.
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0) << path;
        ASSERT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0) << path;
        held.push_back(descriptor);
    }
    Child& child = StartLogs("nologs");
    const std::map<std::string, std::string> report = Report(child);
    EXPECT_EQ(report.at("opened"), "0");
    // The line "output=" still yields a key with an empty value, so at() finds it.
    EXPECT_EQ(report.at("output"), "");
    EXPECT_EQ(report.at("full"), "");
    // The locks are released only after the child has ended.
    EXPECT_EQ(Stop(child), 0);
    for (const int descriptor : held)
        close(descriptor);
}
