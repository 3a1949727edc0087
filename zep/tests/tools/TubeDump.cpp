// zep_tube_dump: builds tubes through the polylines on standard input and writes their rings,
// for tests/check_tube_rings.py. Input: per polyline a line "n width", then n lines "x y z".
// Output: per polyline a line "n", n lines with the ring's kind (0 bent, 1 straight,
// 2 reversed), then 12 n + 2 lines "x y z nx ny nz", the vertices in the order the builder
// emits them.

#include "zep/primitives/ZEPTube.h"

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

class VertexSink : public ZEP::CGeometryBase {
public:
    std::int64_t AddVertex(const ZEP::GeometryVertex& vertex) override {
        vertices.push_back(vertex);
        return static_cast<std::int64_t>(vertices.size()) - 1;
    }
    void BeginPrimitive(int, std::int64_t) override {}
    void AddIndex(std::int64_t) override {}
    std::vector<ZEP::GeometryVertex> vertices;
};

} // namespace

int main() {
    ZEP::TubeBuilder builder;
    std::size_t count = 0;
    double width = 0.0;
    while (std::cin >> count >> width) {
        std::vector<ZEP::TubeRing> rings(count);
        for (ZEP::TubeRing& ring : rings) {
            std::cin >> ring.position[0] >> ring.position[1] >> ring.position[2];
            ring.width = width;
        }
        if (!std::cin) {
            std::cerr << "zep_tube_dump: the input ends inside a polyline\n";
            return 1;
        }
        VertexSink sink;
        builder.BuildTube(rings, sink);
        std::printf("%zu\n", count);
        for (std::int32_t kind : builder.Kinds())
            std::printf("%d\n", kind);
        for (const ZEP::GeometryVertex& v : sink.vertices)
            std::printf("%.17g %.17g %.17g %.17g %.17g %.17g\n", v.position[0], v.position[1], v.position[2],
                        v.normal[0], v.normal[1], v.normal[2]);
    }
    return 0;
}
