#pragma once
// A Ziru-Dara configuration over folders of the test's working directory standing in for drives, and
// the independent model of the stripe layout the disk tests check the path files against.

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "runtime/console.h"
#include "runtime/test_support/work_dir.h"
#include "storage/raid_descriptor.h"

class RaidFixture : public WorkDirTest {
protected:
    // groups: (type, paths); drive folders d0, d1 ... in group and path order. buffer: bytes per path.
    void configure(const std::vector<std::pair<int32_t, int>>& groups, uint64_t buffer) {
        int folder = 0;
        for (std::size_t g = 0; g < groups.size(); g++) {
            ASSERT_EQ(d.config.add_group(groups[g].first), nullptr);
            for (int p = 0; p < groups[g].second; p++) {
                const std::string name = dir + "/d" + std::to_string(folder++);
                mkdir(name.c_str(), 0775);
                ASSERT_EQ(d.config.add_path(g, a_to_w_direct(name)), nullptr);
            }
        }
        d.config.compute_block_sizes();
        d.config.set_buffer_size(buffer);
        d.allocate_buffers(nullptr);
        ASSERT_TRUE(d.ready);
    }

    // The piece of a swap file on path j of group g.
    std::string piece(uint64_t g, uint64_t j, const std::string& name) const {
        return w_to_a_direct(d.config.groups[g].paths[j].Path) + "/" + name;
    }

    static std::string bytes_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static bool exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    struct Place {
        uint64_t group, path, offset;
    };
    // Where logical byte x lives: stripe set k = x / (G S); group g holds the g-th S bytes of it, data
    // path j the j-th block of those, at offset k x block in its file.
    Place place(uint64_t x) const {
        const uint64_t G = d.config.groups.size();
        const uint64_t S = d.config.groups[0].stripe_bytes();
        const uint64_t k = x / (G * S), r = x % (G * S);
        const RaidGroup& group = d.config.groups[r / S];
        return {r / S, (r % S) / group.block, k * group.block + (r % S) % group.block};
    }

    RaidDescriptor d;
};
