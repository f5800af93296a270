// WorkProgress: when the progress dialog of long work shows, the texts of its lines, and the rate
// and time left it works out, with the clock chosen by the test.
#include "app/flows/work_progress.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

TEST(WorkProgressTest, ShowsOnlyOnceTheWorkHasLastedHalfASecond) {
  WorkProgress progress("Adding files", 1, 10, 100.0);
  progress.StartItem("a", 10, 100.0);
  EXPECT_FALSE(progress.ShouldShow(100.0));
  EXPECT_FALSE(progress.ShouldShow(100.49));
  EXPECT_TRUE(progress.ShouldShow(100.5));
  EXPECT_TRUE(progress.ShouldShow(130.0));
}

// A drop asks about each file before it is added: the time the user takes to answer is not work,
// and short items after a slow answer show no dialog (nor does a timer between them).
TEST(WorkProgressTest, OnlyTheTimeAtWorkCountsTowardsTheHalfSecond) {
  WorkProgress progress("Adding files", 3, 30, 0.0);
  progress.StartItem("a", 10, 2.0);  // the first question was answered after two seconds
  EXPECT_FALSE(progress.ShouldShow(2.1));
  progress.ItemBytes(10);
  progress.ItemDone();
  progress.EndItem(2.2);
  EXPECT_FALSE(progress.ShouldShow(6.0));  // the second question is up
  progress.StartItem("b", 10, 6.0);
  EXPECT_FALSE(progress.ShouldShow(6.25));  // 0.2 + 0.25 s at work
  EXPECT_TRUE(progress.ShouldShow(6.3));    // 0.2 + 0.3 s
  progress.EndItem(6.4);
  EXPECT_TRUE(progress.ShouldShow(9.0));    // once shown, it stays
}

TEST(WorkProgressTest, TextsOfAnAddOfSeveralFiles) {
  WorkProgress progress("Adding files", 3, 300 * kMiB, 0.0);
  EXPECT_EQ(progress.Title(), "Adding files");
  EXPECT_EQ(progress.RateText(), "Rate: not known yet");
  EXPECT_EQ(progress.TimeLeftText(), "Time left: not known yet");

  progress.StartItem("one.bin", 100 * kMiB);
  progress.ItemBytes(100 * kMiB);
  progress.ItemDone();
  progress.StartItem("two.bin", 200 * kMiB);
  progress.ItemBytes(50 * kMiB);
  progress.Sample(1.5);  // 150 MiB in 1.5 s: 100 MiB/s, 150 MiB left
  EXPECT_EQ(progress.ItemText(), "File 2 of 3: two.bin");
  EXPECT_EQ(progress.AmountText(), "150 MiB of 300 MiB");
  EXPECT_EQ(progress.Percent(), 50);
  EXPECT_DOUBLE_EQ(progress.Rate(), 100.0 * kMiB);
  EXPECT_EQ(progress.RateText(), "Rate: 100 MiB/s");
  EXPECT_DOUBLE_EQ(progress.SecondsLeft(), 1.5);
  EXPECT_EQ(progress.TimeLeftText(), "Time left: about 2 seconds");

  progress.Cancel();
  EXPECT_TRUE(progress.cancelling());
  EXPECT_EQ(progress.TimeLeftText(), "Stopping after the current file...");
}

TEST(WorkProgressTest, OneFileIsNamedWithoutCounting) {
  WorkProgress progress("Getting files", 1, 10, 0.0);
  progress.StartItem("only.txt", 10);
  EXPECT_EQ(progress.ItemText(), "only.txt");
  progress.ItemBytes(25);  // more than the item holds counts as all of it
  EXPECT_EQ(progress.BytesDone(), 10);
  EXPECT_EQ(progress.Percent(), 100);
}

TEST(WorkProgressTest, TheRateFollowsTheRecentWorkNotTheAverage) {
  WorkProgress progress("Adding files", 1, 1000 * kMiB, 0.0);
  progress.StartItem("big", 1000 * kMiB);
  // 10 s at 10 MiB/s, then 3 s at 50 MiB/s: the rate is the recent one.
  for (int s = 1; s <= 10; ++s) {
    progress.ItemBytes(s * 10 * kMiB);
    progress.Sample(s);
  }
  EXPECT_NEAR(progress.Rate(), 10.0 * kMiB, 1.0);
  for (int s = 11; s <= 13; ++s) {
    progress.ItemBytes(100 * kMiB + (s - 10) * 50 * kMiB);
    progress.Sample(s);
  }
  EXPECT_NEAR(progress.Rate(), 50.0 * kMiB, 1.0);
  // 250 MiB done, 750 MiB left at 50 MiB/s.
  EXPECT_NEAR(progress.SecondsLeft(), 15.0, 1e-9);
  EXPECT_EQ(progress.TimeLeftText(), "Time left: about 15 seconds");
}

// The rate is taken over the time at work: a question open before the first file (the drop's) or
// between two (whether to replace a file) does not lower it, however long the user takes and
// however often the dialog is brought up to date meanwhile; the short steps of the program
// between the files count as work.
TEST(WorkProgressTest, TheRateLeavesOutTheTimeAQuestionIsOpen) {
  WorkProgress progress("Adding files", 101, 0, 0.0);
  double now = 0.0;
  // Ten files a second: each at work for 0.09 s, then 0.01 s to the next.
  const auto files = [&](int count) {
    for (int i = 0; i < count; ++i) {
      progress.StartItem("f", 0, now);
      progress.Sample(now + 0.05);
      progress.EndItem(now + 0.09);
      progress.ItemDone();
      progress.Sample(now + 0.09);
      now += 0.1;
    }
  };
  // Open for the given seconds, sampled ten times a second.
  const auto question = [&](double seconds) {
    const double end = now + seconds;
    for (; now < end; now += 0.1) progress.Sample(now);
  };
  question(20.0);
  files(20);
  EXPECT_NEAR(progress.Rate(), 10.0, 0.2);
  EXPECT_EQ(progress.RateText(), "Rate: 10 files/s");
  EXPECT_EQ(progress.TimeLeftText(), "Time left: about 9 seconds");  // 81 files at 10 a second
  question(60.0);
  EXPECT_NEAR(progress.Rate(), 10.0, 0.2);
  files(1);
  EXPECT_NEAR(progress.Rate(), 10.0, 0.2);
  EXPECT_EQ(progress.TimeLeftText(), "Time left: about 8 seconds");
}

TEST(WorkProgressTest, NoRateFromTooShortASpan) {
  WorkProgress progress("Adding files", 1, 100, 0.0);
  progress.StartItem("a", 100);
  progress.ItemBytes(50);
  progress.Sample(0.1);
  EXPECT_EQ(progress.Rate(), 0);
  EXPECT_EQ(progress.SecondsLeft(), -1);
  // A pause longer than the window still leaves a span to measure over.
  progress.ItemBytes(100);
  progress.Sample(10.0);
  EXPECT_GT(progress.Rate(), 0);
}

TEST(WorkProgressTest, WorkWithoutBytesCountsFiles) {
  WorkProgress progress("Deleting", 400, 0, 0.0);
  for (int i = 0; i < 100; ++i) {
    progress.StartItem("f" + std::to_string(i), 0);
    progress.ItemDone();
  }
  progress.Sample(2.0);
  EXPECT_EQ(progress.AmountText(), "100 of 400 files");
  EXPECT_EQ(progress.Percent(), 25);
  EXPECT_EQ(progress.RateText(), "Rate: 50 files/s");
  EXPECT_EQ(progress.TimeLeftText(), "Time left: about 6 seconds");
}

// The walk of the work's folders before its items: it counts as work towards the half second,
// the dialog says what it found, and once the totals are known the texts, bar and rate are the
// items' own (the seconds of the walk do not lower the rate).
TEST(WorkProgressTest, TheWalkOfTheFoldersIsPartOfTheWork) {
  WorkProgress progress("Adding files", 0, 0, 10.0);
  progress.StartWalk(10.0);
  EXPECT_TRUE(progress.walking());
  EXPECT_FALSE(progress.ShouldShow(10.4));
  EXPECT_TRUE(progress.ShouldShow(10.5));
  progress.Found(20000);
  EXPECT_EQ(progress.ItemText(), "Looking at the folders...");
  EXPECT_EQ(progress.AmountText(), "Files and folders found: 20000");
  EXPECT_EQ(progress.RateText(), "Rate: not known yet");
  EXPECT_EQ(progress.TimeLeftText(), "Time left: not known yet");
  EXPECT_EQ(progress.Percent(), 0);
  progress.Cancel();
  EXPECT_EQ(progress.TimeLeftText(), "Stopping...");

  WorkProgress whole("Adding files", 0, 0, 0.0);
  whole.StartWalk(0.0);
  whole.Sample(1.0);
  whole.Sample(2.0);
  whole.EndWalk(2.0);
  EXPECT_FALSE(whole.walking());
  EXPECT_TRUE(whole.ShouldShow(5.0));  // two seconds of walk
  whole.SetTotals(2, 200 * kMiB, 2.0);
  whole.StartItem("one.bin", 100 * kMiB, 2.0);
  whole.ItemBytes(100 * kMiB);
  whole.Sample(3.0);
  EXPECT_EQ(whole.ItemText(), "File 1 of 2: one.bin");
  EXPECT_EQ(whole.AmountText(), "100 MiB of 200 MiB");
  EXPECT_EQ(whole.Percent(), 50);
  EXPECT_DOUBLE_EQ(whole.Rate(), 100.0 * kMiB);
  whole.EndItem(3.0);

  // Work on the folders between the items counts as work too, and is said.
  WorkProgress folders("Adding files", 2, 0, 0.0);
  folders.StartUncounted(0.0);
  EXPECT_EQ(folders.ItemText(), "Working on the folders...");
  EXPECT_TRUE(folders.ShouldShow(0.5));
  folders.EndItem(0.6);
  folders.StartItem("a.txt", 0, 0.6);
  EXPECT_EQ(folders.ItemText(), "File 1 of 2: a.txt");
}

// The amount line, the bar and the rate of work as its counts stand: files and bytes, files
// without bytes, and a tree of folders only, which counts the folders its work on them reports
// (nothing at all before the first report, rather than "0 of 0 files").
TEST(WorkProgressTest, AmountsOfFilesBytesAndFolders) {
  struct Case {
    const char* what;
    std::int64_t files, bytes;  // the work's totals
    int filesDone;              // each of files / bytes (files of bytes / files each)
    std::int64_t foldersDone, folders;  // as the work on the folders reported them; -1: never
    const char* amount;
    int percent;
    const char* rate;  // after two seconds at work
  };
  const Case cases[] = {
      {"bytes", 4, 200 * kMiB, 1, -1, -1, "50.0 MiB of 200 MiB", 25, "Rate: 25.0 MiB/s"},
      {"files without bytes", 400, 0, 100, -1, -1, "100 of 400 files", 25, "Rate: 50 files/s"},
      {"one file", 1, 0, 0, -1, -1, "0 of 1 file", 0, "Rate: not known yet"},
      {"files and folders", 10, 0, 4, 3, 10, "4 of 10 files", 40, "Rate: 2 files/s"},
      {"folders before a report", 0, 0, 0, -1, -1, "", 0, "Rate: not known yet"},
      {"folders not begun", 0, 0, 0, 0, 300, "0 of 300 folders", 0, "Rate: not known yet"},
      {"folders half made", 0, 0, 0, 150, 300, "150 of 300 folders", 50, "Rate: 75 folders/s"},
      {"one folder", 0, 0, 0, 0, 1, "0 of 1 folder", 0, "Rate: not known yet"},
  };
  for (const Case& c : cases) {
    WorkProgress progress("Work", c.files, c.bytes, 0.0);
    progress.StartUncounted(0.0);
    if (c.folders >= 0) progress.Folders(c.foldersDone, c.folders);
    progress.EndItem(2.0);
    for (int i = 0; i < c.filesDone; ++i) {
      const std::int64_t each = c.files > 0 ? c.bytes / c.files : 0;
      progress.StartItem("f", each, 2.0);
      progress.ItemBytes(each);
      progress.EndItem(2.0);
      progress.ItemDone();
    }
    progress.Sample(2.0);
    EXPECT_EQ(progress.AmountText(), c.amount) << c.what;
    EXPECT_EQ(progress.Percent(), c.percent) << c.what;
    EXPECT_EQ(progress.RateText(), c.rate) << c.what;
  }
}

TEST(WorkProgressTest, FormatsBytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},
      {1023, "1023 bytes"},    {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},       {99 * 1024 + 1000, "100 KiB"},
      {999 * 1024, "999 KiB"}, {1000 * 1024, "1.0 MiB"},
      {12 * kMiB + kMiB / 3, "12.3 MiB"}, {200 * kMiB, "200 MiB"},
      {1288490189, "1.2 GiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(WorkProgressTest, FormatsDurations) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.2, "less than a second"},  {1.0, "about 1 second"},
      {1.2, "about 2 seconds"},     {10.0, "about 10 seconds"},
      {11.0, "about 15 seconds"},   {56.0, "about 1 minute"},
      {89.0, "about 1 minute"},     {91.0, "about 2 minutes"},
      {3599.0, "about 1 hour"},     {3900.0, "about 1 hour 5 minutes"},
      {7200.0, "about 2 hours"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

}  // namespace
