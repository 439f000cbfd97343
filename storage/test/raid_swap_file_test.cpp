/*
 * Tests swap files that are striped over several paths, by comparing what the file interface
 * returns with the raw piece files on disk. The fixture supplies the descriptor d and the folders;
 * a test configures groups, creates a file, writes known words and then reads them back, renames,
 * reopens or damages the pieces. Ownership runs through it all: destroying a swap file object
 * deletes its pieces unless they were let go of first, so the order in which objects are released
 * decides what is left to check. One test holds the in-memory swap space to the same interface.
 */
#include "storage/raid_swap_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "runtime/console.h"
#include "runtime/exception.h"
#include "runtime/file.h"
#include "runtime/hash.h"
#include "runtime/test_support/console_text.h"
#include "storage/test/support/faulty_path_files.h"
#include "storage/test/support/path_kinds.h"
#include "storage/test/support/raid_fixture.h"
#include "storage/test/support/ram_swap.h"

namespace {

// Word j depends on first + j alone, so data that lands in the wrong place shows up as a mismatch;
// another first gives a different run of words.
std::vector<uint64_t> pattern_words(uint64_t n, uint64_t first = 0) {
    std::vector<uint64_t> w(n);
    for (uint64_t j = 0; j < n; j++) w[j] = test_pattern_u64(first + j);
    return w;
}

uint64_t hash_of(const std::vector<uint64_t>& words) {
    uint64_t h = 0;
    m61_hash_u64(&h, words.data(), words.size(), 0);
    return h;
}

// XOR over the given files of every 64-bit word position, as all-ones test.
bool parity_holds(const std::vector<std::string>& files) {
    // Walks the whole words of the first file and reads the same positions in the others without a
    // length check, so the others must be at least as long. memcpy avoids assuming that the string
    // data is aligned for 64-bit access.
    for (std::size_t i = 0; i + 8 <= files[0].size(); i += 8) {
        uint64_t x = 0;
        for (const std::string& f : files) {
            uint64_t w;
            std::memcpy(&w, f.data() + i, 8);
            x ^= w;
        }
        // Parity is stored as the complement of the data's XOR, so a correct stripe gives all
        // ones. A stripe of plain zeros, parity included, gives 0 and fails.
        if (x != ~uint64_t(0)) return false;
    }
    return true;
}

using SwapFiles = RaidFixture;

}  // namespace

TEST_F(SwapFiles, WorkedLayoutOfARaid0PairBesideARaid3Quad) {
    configure({{kRaid0, 2}, {kRaid3, 4}}, 1 << 20);  // small buffers: many batches per request
    // S is one group's stripe, 2 x 393,216 = 3 x 262,144 = 786,432 bytes, the same for both groups
    // although their blocks differ. GS is a stripe set across the two groups, 1,572,864 bytes.
    const uint64_t S = 786432, GS = 2 * S;
    ASSERT_EQ(d.config.groups[0].stripe_bytes(), S);
    ASSERT_EQ(d.config.groups[0].block, 393216u);
    ASSERT_EQ(d.config.groups[1].block, 262144u);

    // Ends inside the RAID 3 group's part of the sixth stripe set, so every block of every piece is written.
    const uint64_t size = 5 * GS + S + 12344;
    const auto words = pattern_words(size / 8);
    const char* bytes = reinterpret_cast<const char*>(words.data());
    const std::string name = "nbr_layout.sf";
    auto f = d.create_file(size, L"nbr_layout.sf");
    // Chunks of 999,992 bytes do not line up with blocks or stripes, so requests start and end in
    // the middle of blocks and the parity group has to merge partial stripes.
    for (uint64_t off = 0; off < size; off += 999992) f->write(off, std::min<uint64_t>(999992, size - off), bytes + off);

    std::vector<uint64_t> back(words.size());
    f->read(0, size, back.data());
    // Comparing hashes keeps a failure down to two numbers instead of a dump of the vectors.
    EXPECT_EQ(hash_of(back), hash_of(words));

    // Pieces: one per path, in the path's nbs folder, six blocks of the group's block each.
    const std::vector<std::string> folders = {"d0/nbs-00-0", "d1/nbs-00-1", "d2/nbs-01-0",
                                              "d3/nbs-01-1", "d4/nbs-01-2", "d5/nbs-01-3"};
    std::vector<std::string> raw;
    for (std::size_t i = 0; i < folders.size(); i++) {
        raw.push_back(bytes_of(dir + "/" + folders[i] + "/" + name));
        EXPECT_EQ(raw[i].size(), 6 * (i < 2 ? 393216u : 262144u)) << folders[i];
    }
    // The two bytes the layout example names, then every byte by the layout model.
    EXPECT_EQ(raw[1][427136], bytes[2000000]);
    EXPECT_EQ(raw[2][213568], bytes[1000000]);
    // Mismatches are counted and checked once, since an expectation per byte could report millions
    // of failures.
    uint64_t misplaced = 0;
    for (uint64_t x = 0; x < size; x++) {
        const Place p = place(x);
        // raw lists the two RAID 0 pieces first, so group 1's path numbers are shifted by 2.
        misplaced += raw[p.group == 0 ? p.path : 2 + p.path][p.offset] != bytes[x];
    }
    EXPECT_EQ(misplaced, 0u);
    EXPECT_TRUE(parity_holds({raw[2], raw[3], raw[4], raw[5]}));

    // Destroying the file object must delete its pieces, on the parity path as on the data paths.
    f.reset();
    for (const std::string& folder : folders) EXPECT_FALSE(exists(dir + "/" + folder + "/" + name)) << folder;
}

TEST_F(SwapFiles, RandomRequestsMatchAPlainByteArray) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> groups;
        uint64_t buffer;
    };
    // The buffer sizes are multiples of 262,144 bytes, from one slot to five, so that requests are
    // also split where the buffer is tiny or holds an odd number of slots.
    const Case cases[] = {
        {"one path, single-slot buffer", {{kRaid0, 1}}, 262144},
        {"two RAID 0 groups, two slots", {{kRaid0, 1}, {kRaid0, 1}}, 2 * 262144},
        {"RAID 3 of 3, five slots", {{kRaid3, 3}}, 5 * 262144},
        {"RAID 0 pair beside RAID 3 of 3", {{kRaid0, 2}, {kRaid3, 3}}, 3 * 262144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the clear, the groups of the preceding case would still be in the descriptor
        // when configure adds new ones.
        d.config.clear();
        configure(c.groups, c.buffer);
        const uint64_t GS = d.config.groups.size() * d.config.groups[0].stripe_bytes();
        // The odd tail of 77,777 bytes makes the file end inside a block and off a word boundary.
        const uint64_t size = 3 * GS + 77777;
        auto f = d.create_file(size, nullptr);
        std::vector<unsigned char> model(size), buf;
        {
            // One extra word covers the bytes left over by size / 8. The whole file is written
            // before the random requests, because fresh swap space has no promised content and the
            // model must start out equal to it.
            const auto w = pattern_words(size / 8 + 1, 99);
            std::memcpy(model.data(), w.data(), size);
            f->write(0, size, model.data());
        }
        // The fixed seed makes a failing request repeatable from the trace message.
        std::mt19937_64 rng(5);
        for (int op = 0; op < 24; op++) {
            const bool strided = rng() % 2, writing = rng() % 2;
            const uint64_t row = strided ? 1 + rng() % 9000 : 1 + rng() % (GS + GS / 2);
            const uint64_t stride = strided ? row + rng() % 70000 : row;
            const uint64_t count = strided ? 1 + rng() % 16 : 1;
            // The span runs from the first byte of the first row to the last byte of the last,
            // without a gap after it: rows of 100 bytes, stride 150 and count 3 span 2 x 150 + 100
            // = 400 bytes.
            const uint64_t span = stride * (count - 1) + row;
            // Needed for strided requests on the one-path file: 15 strides of up to 78,999 bytes
            // plus a row of 9,000 come to 1,193,985 bytes, more than its 864,209. It also keeps
            // the unsigned subtraction below from wrapping.
            if (span > size) continue;
            const uint64_t offset = rng() % (size - span + 1);
            SCOPED_TRACE(testing::Message() << "op " << op << " offset " << offset << " stride " << stride << " count "
                                            << count << " row " << row << (writing ? " write" : " read"));
            buf.resize(row * count);
            if (writing) {
                for (auto& b : buf) b = static_cast<unsigned char>(rng());
                f->write_strided(offset, stride, count, row, buf.data());
                // The buffer holds the rows packed together, while the file and the model hold
                // them a stride apart.
                for (uint64_t r = 0; r < count; r++) std::memcpy(&model[offset + r * stride], &buf[r * row], row);
            } else {
                f->read_strided(offset, stride, count, row, buf.data());
                for (uint64_t r = 0; r < count; r++)
                    ASSERT_EQ(std::memcmp(&buf[r * row], &model[offset + r * stride], row), 0) << "row " << r;
            }
        }
        // A last full read finds bytes changed outside the requested rows, which the random reads
        // may have missed.
        std::vector<unsigned char> whole(size);
        f->read(0, size, whole.data());
        EXPECT_TRUE(whole == model);
    }
}

TEST_F(SwapFiles, OneByteIntoAnUntouchedRaid3StripeKeepsItsNeighboursAndParity) {
    configure({{kRaid3, 3}}, 4 * 262144);
    const uint64_t S = d.config.groups[0].stripe_bytes();
    auto f = d.create_file(4 * S, L"nbr_one.sf");
    const unsigned char b = 0xC3;
    // One byte forces a read, change and write of the whole stripe. With the neighbours at zero,
    // parity becomes all ones except at this byte, where it is 0x3C: 0x00 ^ 0xC3 ^ 0x3C = 0xFF.
    f->write(2 * S + 262144 + 5, 1, &b);  // data path 1 of stripe set 2
    std::vector<std::string> raw;
    for (int j = 0; j < 3; j++) raw.push_back(bytes_of(piece(0, j, "nbr_one.sf")));
    EXPECT_EQ(static_cast<unsigned char>(raw[1][2 * 262144 + 5]), 0xC3);
    const std::string stripe0 = raw[0].substr(2 * 262144, 262144);
    // The comparison assumes that a fresh piece reads as zeros on disk, and parity is checked for
    // the written stripe alone, as the untouched ones have none yet.
    EXPECT_EQ(stripe0, std::string(262144, '\0'));  // the rest of the stripe kept what it held
    // Parity over the written stripe: the XOR of the three blocks is all ones.
    EXPECT_TRUE(parity_holds({raw[0].substr(2 * 262144, 262144), raw[1].substr(2 * 262144, 262144),
                              raw[2].substr(2 * 262144, 262144)}));
    std::vector<unsigned char> back(S);
    f->read(2 * S, S, back.data());
    for (uint64_t i = 0; i < S; i++) ASSERT_EQ(back[i], i == 262144 + 5 ? 0xC3 : 0) << i;
}

TEST_F(SwapFiles, PieceSizesAreWholeStripeSets) {
    configure({{kRaid0, 1}, {kRaid3, 3}}, 262144);
    const uint64_t GS = 2 * d.config.groups[0].stripe_bytes();
    struct Case {
        uint64_t size, blocks;
    };
    // Blocks per piece are the size divided by GS, rounded up: 1 byte already takes one block on
    // every path, and 3 x GS + 1 takes four. The object dies at the end of each pass, so the next
    // can create the same name again.
    for (const Case c : {Case{1, 1}, Case{GS, 1}, Case{3 * GS, 3}, Case{3 * GS + 1, 4}}) {
        auto f = d.create_file(c.size, L"nbr_s.sf");
        for (uint64_t g = 0; g < 2; g++)
            for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++)
                EXPECT_EQ(bytes_of(piece(g, j, "nbr_s.sf")).size(), c.blocks * d.config.groups[g].block)
                    << "size " << c.size << " group " << g << " path " << j;
    }
}

// Size 0 still creates the pieces, at zero length, so that deleting works as for other files.
TEST_F(SwapFiles, AnEmptySwapFileIsCreatedAndRead) {
    configure({{kRaid0, 2}, {kRaid3, 3}}, 262144);
    auto f = d.create_file(0, L"nbr_empty.sf");
    for (uint64_t g = 0; g < 2; g++)
        for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++) {
            EXPECT_TRUE(exists(piece(g, j, "nbr_empty.sf")));
            EXPECT_EQ(bytes_of(piece(g, j, "nbr_empty.sf")).size(), 0u);
        }
    char c = 0;
    f->read(0, 0, &c);
    f->write(0, 0, &c);
    // A count of 0 asks for nothing, so it must pass even though a single row of 8 bytes would
    // already lie beyond the end.
    f->read_strided(0, 8, 0, 8, &c);
    Console::ScopedCapture quiet;
    EXPECT_THROW(f->read(0, 1, &c), nm_exception);
    f.reset();
    EXPECT_FALSE(exists(piece(1, 2, "nbr_empty.sf")));
}

TEST_F(SwapFiles, NotReadyDescriptorsRefuseFiles) {
    configure({{kRaid0, 1}}, 262144);
    ASSERT_EQ(d.configure_default_path(), nullptr);  // a reconfiguration: buffers are not there yet
    Console::ScopedCapture cap;
    EXPECT_THROW(d.create_file(10, L"nbr_x.sf"), nm_exception);
    EXPECT_THROW(d.open_file(10, L"nbr_x.sf"), nm_exception);
    EXPECT_NE(nb::test::without_escapes(cap.text()).find("This raid file descriptor is not ready to use."),
              std::string::npos);
    // The refusal must come before a piece is created, so nothing may have appeared in the default
    // folder.
    EXPECT_FALSE(exists("nbs-00-0/nbr_x.sf"));
    d.allocate_buffers(nullptr);
    // A null name makes the descriptor choose one, which is then read from the object to find the
    // piece.
    auto f = d.create_file(10, nullptr);
    EXPECT_TRUE(exists("nbs-00-0/" + w_to_a_direct(f->name)));
}

TEST_F(SwapFiles, RenamedFilesMoveAndKeptFilesReopen) {
    configure({{kRaid0, 1}, {kRaid3, 3}}, 262144);
    const uint64_t size = 3 * 2 * d.config.groups[0].stripe_bytes() + 5000;
    const auto words = pattern_words(size / 8);
    auto f = d.create_file(size, L"nbr_Ta.sf");
    f->write(0, size, words.data());
    f->rename(L"nbr_checkpoint7_0_Series.nsf", true);
    EXPECT_EQ(f->name, L"nbr_checkpoint7_0_Series.nsf");
    EXPECT_FALSE(exists(piece(1, 0, "nbr_Ta.sf")));
    EXPECT_TRUE(exists(piece(1, 0, "nbr_checkpoint7_0_Series.nsf")));
    std::vector<uint64_t> back(words.size());
    // The same object must go on working after the rename, with its pieces under the new name.
    f->read(0, size, back.data());
    EXPECT_EQ(back, words);

    // A second object over the same kept pieces, as a resumed run opens them.
    auto again = d.open_file(size, L"nbr_checkpoint7_0_Series.nsf");
    // Cleared so that the words of the first read cannot pass for those of the second.
    std::fill(back.begin(), back.end(), 0);
    again->read(0, size, back.data());
    EXPECT_EQ(back, words);
    // Only `f` may delete the pieces: the second object lets go of them first.
    for (auto& g : static_cast<RaidSwapFile&>(*again).set.group_files) g->close_keep();
    again.reset();
    EXPECT_TRUE(exists(piece(1, 2, "nbr_checkpoint7_0_Series.nsf")));
}

// A save refused on one path of a group (a link at the record name there) is told as the refusal it is,
// not as a file left in an unknown state: nothing was replaced, and the pieces already renamed go with
// the number, so no piece stays under the record name that no checkpoint names.
TEST_F(SwapFiles, ASaveRefusedOnOnePathLeavesNoPieceAndTheEntryStanding) {
    configure({{kRaid0, 1}, {kRaid3, 3}}, 262144);
    std::ofstream(dir + "/mine.txt") << "the user's file";
    const std::string at = piece(1, 1, "nbr_checkpoint7_0_Series.nsf");
    // The link sits on the middle path of group 1, so when the rename goes in path order some
    // pieces already have the new name by the time it is refused.
    ASSERT_EQ(symlink((dir + "/mine.txt").c_str(), at.c_str()), 0);
    const uint64_t size = 2 * d.config.groups[0].stripe_bytes();
    const auto words = pattern_words(size / 8);
    auto f = d.create_file(size, L"nbr_Ta.sf");
    f->write(0, size, words.data());
    Console::ScopedCapture quiet;
    try {
        f->rename(L"nbr_checkpoint7_0_Series.nsf", true);
        ADD_FAILURE() << "renamed over the link";
    } catch (const EntryInTheWay& e) {
        EXPECT_STREQ(e.kind, "a symbolic link");
        EXPECT_EQ(e.path, a_to_w_direct(at));
    } catch (const nm_error&) {
        ADD_FAILURE() << "told as a file in an unknown state";
    }
    // The object has to go first: what matters is that neither the working name nor the record
    // name is left once the number is gone.
    f.reset();
    for (uint64_t g = 0; g < 2; g++)
        for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++) {
            EXPECT_FALSE(exists(piece(g, j, "nbr_Ta.sf"))) << g << " " << j;
            // This entry is the link itself, which must remain, and it is checked through readlink
            // below.
            if (g != 1 || j != 1) {
                EXPECT_FALSE(exists(piece(g, j, "nbr_checkpoint7_0_Series.nsf"))) << g << " " << j;
            }
        }
    // readlink writes no terminator; the zeroed array and the length one short of its size supply
    // it.
    char target[4096] = {};
    ASSERT_GT(readlink(at.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), dir + "/mine.txt");
    EXPECT_EQ(bytes_of(dir + "/mine.txt"), "the user's file");
}

TEST_F(SwapFiles, AReopeningThatFailsPartWayDeletesNoKeptPiece) {
    configure({{kRaid0, 1}, {kRaid3, 3}}, 262144);
    // Creates the kept pieces except the last, with the one full block that a file of 100 bytes
    // needs, so that the missing piece is what makes the opening fail, after the others could be
    // opened.
    for (uint64_t g = 0; g < 2; g++)
        for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++)
            if (!(g == 1 && j == 2))
                std::ofstream(piece(g, j, "nbr_kept.nsf")) << std::string(d.config.groups[g].block, 'k');
    Console::ScopedCapture quiet;
    EXPECT_THROW(d.open_file(100, L"nbr_kept.nsf"), nm_exception);
    EXPECT_TRUE(exists(piece(0, 0, "nbr_kept.nsf")));
    EXPECT_TRUE(exists(piece(1, 1, "nbr_kept.nsf")));
    // The half-opened file must leave no trace in the descriptor's list or in its byte count.
    EXPECT_TRUE(d.files.empty());
    EXPECT_EQ(d.bytes_in_use, 0u);
}

TEST_F(SwapFiles, AFailedCreationDeletesWhatItCreated) {
    configure({{kRaid0, 1}, {kRaid0, 1}}, 262144);
    ScopedPathFaults faults;
    // The failure is placed on the second path's folder, so the first path's piece has already
    // been created and has to be removed again.
    faults.layer.add({PathFault::Call::kCreate, "/d1/", PathFault::Effect::kFail, EACCES});
    Console::ScopedCapture quiet;
    EXPECT_THROW(d.create_file(100, L"nbr_half.sf"), nm_exception);
    EXPECT_EQ(faults.layer.hits(), 1u);
    EXPECT_FALSE(exists(piece(0, 0, "nbr_half.sf")));
    EXPECT_TRUE(d.files.empty());
}

TEST(RamSwap, BehavesAsTheSwapSpaceInterfaceSays) {
    RamSwapDescriptor d;
    auto f = d.create_file(64, L"nbr_r.sf");
    unsigned char fresh[64];
    f->read(0, 64, fresh);
    EXPECT_EQ(fresh[0], 0xA5);  // fresh swap space holds no promised zeros
    const auto words = pattern_words(8);
    f->write(0, 64, words.data());
    f->rename(L"nbr_checkpoint1_0_x.nsf", true);
    EXPECT_FALSE(d.exists(L"nbr_r.sf"));
    // Opens the same storage under its new name while f is still alive; as with real pieces, f
    // keeps the right to delete it.
    auto again = d.open_file(64, L"nbr_checkpoint1_0_x.nsf");
    uint64_t back[8];
    again->read(0, 64, back);
    EXPECT_EQ(std::vector<uint64_t>(back, back + 8), words);
    Console::ScopedCapture quiet;
    EXPECT_THROW(again->write(0, 8, back), nm_exception);       // kept numbers are read-only
    EXPECT_THROW(d.open_file(8, L"nbr_missing.sf"), nm_exception);
    f.reset();
    EXPECT_FALSE(d.exists(L"nbr_checkpoint1_0_x.nsf"));
}

TEST_F(SwapFiles, KeptFilesStayOnDiskAndTheirObjectsGoWithTheDescriptor) {
    configure({{kRaid0, 2}}, 262144);
    const uint64_t size = 3 * d.config.groups[0].stripe_bytes() + 8;
    const auto words = pattern_words(size / 8);
    {
        // A separate descriptor over the same folders is destroyed at the end of the inner block,
        // which shows that kept pieces outlive the descriptor that wrote them.
        RaidDescriptor own;
        ASSERT_EQ(own.config.add_group(kRaid0), nullptr);
        for (const RaidPath& path : d.config.groups[0].paths) {
            // Cuts off the last part of the path, because add_path takes the parent folder and
            // adds the nbs folder itself. Adding the folders in the same order gives the same
            // names, so d can find the pieces later.
            std::wstring folder = path.Path.substr(0, path.Path.rfind(L'/'));
            ASSERT_EQ(own.config.add_path(0, folder), nullptr);
        }
        own.config.compute_block_sizes();
        own.config.set_buffer_size(262144);
        own.allocate_buffers(nullptr);
        auto f = own.create_file(size, L"nbr_k.sf");
        f->write(0, size, words.data());
        f->rename(L"nbr_checkpoint1_0_K.nsf", true);
        // As a number the checkpoint keeps lets go of its file; a resumed run's reopened number does the same.
        own.keep_file(f.release());
        own.keep_file(own.open_file(size, L"nbr_checkpoint1_0_K.nsf").release());
        EXPECT_TRUE(own.files.empty());
        EXPECT_EQ(own.kept.size(), 2u);
    }  // the leak checker reports the two objects unless the descriptor destroys them
    auto again = d.open_file(size, L"nbr_checkpoint1_0_K.nsf");
    std::vector<uint64_t> back(words.size());
    again->read(0, size, back.data());
    EXPECT_EQ(back, words);
}

TEST_F(SwapFiles, AKeptPieceThatIsNoRegularFileIsRefusedByName) {
    configure({{kRaid0, 2}}, 262144);
    const std::string first = piece(0, 0, "nbr_checkpoint1_0_K.nsf"), second = piece(0, 1, "nbr_checkpoint1_0_K.nsf");
    // The first piece is a regular file of the full block length, so the refusal can come from the
    // second piece alone.
    std::ofstream(first) << std::string(262144, 'k');
    for (const PathKind& kind : kNotRegularFiles) {
        ASSERT_EQ(kind.make(second.c_str()), 0) << kind.what;
        Console::ScopedCapture quiet;
        try {
            d.open_file(100, L"nbr_checkpoint1_0_K.nsf");
            ADD_FAILURE() << kind.what << ": opened";
        } catch (const FileException& e) {
            EXPECT_EQ(e.text, kind.refusal) << kind.what;
            EXPECT_EQ(w_to_a_direct(e.path), second) << kind.what;
        }
        EXPECT_EQ(bytes_of(first), std::string(262144, 'k')) << kind.what;
        EXPECT_TRUE(d.files.empty()) << kind.what;
        // The entry has to go before the next kind can be made under the same name.
        std::remove(second.c_str());
    }
}

// A kept file reopened after pieces of it were cut short on disk. More cut pieces than the group's parity
// rebuilds: refused before any read, by the first cut piece's name and both lengths, every piece left as
// it was. As many as parity rebuilds: it opens and reads back whole, the cut piece rebuilt as after a
// read fault. A piece longer than it was saved is no harm.
TEST_F(SwapFiles, KeptPiecesCutShortAreRefusedByNameBeyondWhatParityRebuilds) {
    enum class Cut { kHalved, kEmptied, kLonger };
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int>> groups;
        // The first entry is the piece a refusal must name, so it has to be the earliest one in
        // path order.
        std::vector<std::pair<uint64_t, uint64_t>> cut;  // (group, path) of the pieces changed, in path order
        Cut how;
        bool flagged;         // path 0 of the last group flagged failed before the reopening
        const char* refusal;  // null: it opens
    };
    // RAID 0 tolerates no cut piece and RAID 3 one. A path already flagged failed uses up that
    // one, so a single halved piece beside it is refused. Lengths follow from blocks of 262,144
    // bytes: four blocks are 1,048,576, and a halved piece is 2 x 262,144 + 1,000 = 525,288.
    const Case cases[] = {
        {"one path, emptied", {{kRaid0, 1}}, {{0, 0}}, Cut::kEmptied, false,
         "it is 0 bytes long, not the 1,048,576 bytes it was saved with"},
        {"RAID 0 pair, one piece halved", {{kRaid0, 2}}, {{0, 1}}, Cut::kHalved, false,
         "it is 525,288 bytes long, not the 1,048,576 bytes it was saved with"},
        {"RAID 0 pair beside RAID 3, the RAID 0 piece halved", {{kRaid0, 2}, {kRaid3, 3}}, {{0, 0}}, Cut::kHalved, false,
         "it is 525,288 bytes long, not the 1,048,576 bytes it was saved with"},
        {"RAID 3 of 3, a data piece halved", {{kRaid3, 3}}, {{0, 1}}, Cut::kHalved, false, nullptr},
        {"RAID 3 of 3, the parity piece emptied", {{kRaid3, 3}}, {{0, 2}}, Cut::kEmptied, false, nullptr},
        {"RAID 3 of 3, two pieces emptied", {{kRaid3, 3}}, {{0, 1}, {0, 2}}, Cut::kEmptied, false,
         "it is 0 bytes long, not the 1,048,576 bytes it was saved with"},
        {"RAID 3 of 3 with a path flagged failed, another halved", {{kRaid3, 3}}, {{0, 1}}, Cut::kHalved, true,
         "it is 525,288 bytes long, not the 1,048,576 bytes it was saved with"},
        {"RAID 0 pair, one piece longer", {{kRaid0, 2}}, {{0, 1}}, Cut::kLonger, false, nullptr},
    };
    const std::string name = "nbr_checkpoint7_0_Cut.nsf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also removes a failed flag set by an earlier case, which would otherwise use up the
        // parity of this one.
        d.config.clear();
        configure(c.groups, 262144);
        const uint64_t size = 3 * c.groups.size() * d.config.groups[0].stripe_bytes() + 5000;  // 4 blocks a piece
        const auto words = pattern_words(size / 8);
        auto f = d.create_file(size, L"nbr_Tc.sf");
        f->write(0, size, words.data());
        f->rename(a_to_w_direct(name), true);

        for (const auto& [g, j] : c.cut) {
            const std::string p = piece(g, j, name);
            ASSERT_EQ(bytes_of(p).size(), 4 * d.config.groups[g].block);
            if (c.how == Cut::kLonger) {
                std::ofstream(p, std::ios::app) << std::string(4096, 'x');
            } else {
                ASSERT_EQ(truncate(p.c_str(), c.how == Cut::kEmptied ? 0 : 2 * d.config.groups[g].block + 1000), 0);
            }
        }
        // Flagged after the file was written, so the pieces are complete and just the reopening
        // sees the group as degraded.
        if (c.flagged) {
            d.config.groups.back().paths[0].Status = -1;
            d.config.groups.back().failed = 1;
        }
        // Taken after the cuts, so the last check shows that reopening neither repairs nor changes
        // a piece on disk.
        std::vector<std::string> before;
        for (uint64_t g = 0; g < d.config.groups.size(); g++)
            for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++) before.push_back(bytes_of(piece(g, j, name)));

        // f is still open, so the count is not zero; a refused opening must bring it back to this
        // value.
        const std::size_t files_in_use = d.files.size();
        Console::ScopedCapture cap;
        try {
            auto again = d.open_file(size, a_to_w_direct(name).c_str());
            if (c.refusal != nullptr) {
                ADD_FAILURE() << "opened";  // not read: the failure dialogue would end the program
            } else {
                std::vector<uint64_t> back(words.size());
                again->read(0, size, back.data());
                EXPECT_EQ(back, words);
                // A cut piece in a RAID 3 group must be reported as a read fault, also when it is
                // the parity piece, while extra length must go unnoticed.
                const bool rebuilt = c.groups.back().first == kRaid3 && c.how != Cut::kLonger;
                EXPECT_EQ(nb::test::without_escapes(cap.text()).find(
                              "An I/O Read Fault has been detected. Recovering from parity.") != std::string::npos,
                          rebuilt);
            }
            // Lets go of the pieces before the object is destroyed; otherwise they would be
            // deleted ahead of the comparison below.
            static_cast<RaidSwapFile&>(*again).set.close_keep();
        } catch (const FileException& e) {
            if (c.refusal == nullptr) ADD_FAILURE() << "refused: " << e.text;
            EXPECT_EQ(e.text, c.refusal == nullptr ? "" : c.refusal);
            EXPECT_EQ(w_to_a_direct(e.path), piece(c.cut[0].first, c.cut[0].second, name));
            EXPECT_EQ(nb::test::without_escapes(cap.text()).find("Read Fault"), std::string::npos);
            EXPECT_EQ(d.files.size(), files_in_use);
        }
        // The index follows the same group and path order in which the pieces were recorded.
        std::size_t i = 0;
        for (uint64_t g = 0; g < d.config.groups.size(); g++)
            for (uint64_t j = 0; j < d.config.groups[g].paths.size(); j++)
                EXPECT_EQ(bytes_of(piece(g, j, name)), before[i++]) << "group " << g << " path " << j;
    }
}
