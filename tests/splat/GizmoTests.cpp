// The shape gizmos: the shape lists, the GPU records and their cross radius, the gizmo and cube
// programs through the effect's registry, and the gizmo pass drawing into small targets.

#include <bit>
#include <cmath>
#include <map>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <mtl/FunctionRegistry.h>
#include <mtl/Testing.h>

#include "DeviceTestSupport.h"
#include "FrameTestSupport.h"
#include "Nimbrel/RenderShapesPass.h"
#include "Nimbrel/ShapesInfo.h"
#include "PluginBase/Render/CommandQueue.h"
#include "SplatParameters/SplatParameters.h"

namespace {

using splat_test::MakeTarget;
using splat_test::ReadPixels;
using ShapeInfo = RenderShapesPass::ShapeInfo;
using ShapeShaderInfo = RenderShapesPass::ShapeShaderInfo;

// Every pass test draws into 32×32 targets.
constexpr int kSize = 32;
const glm::vec4 kWhite(1.0f);
// The colour the collection gives inner outlines.
const glm::vec4 kGrey(0.9f, 0.9f, 0.9f, 0.7f);

// Checks component by component, so a failure names the component.
void ExpectVec4Near(const glm::vec4& actual, const glm::vec4& expected, float tolerance) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
    }
}

// Type 0 goes to the sphere list and type 1 to the box list, with centre, half size, transform and
// colour kept; any other type fails with its number in the message.
TEST(ShapesInfoTest, SpheresAndBoxesGoToTheirListsAndOtherTypesFail) {
    ShapesInfo shapes;
    const glm::mat4 transform = glm::translate(glm::mat4(1.0f), {1, 2, 3});
    shapes.AddShape(0, {1, 0, 0}, {2, 2, 2}, transform, kWhite);
    shapes.AddShape(1, {0, 1, 0}, {3, 3, 3}, transform, kGrey);
    ASSERT_EQ(shapes.mSpheres.size(), 1u);
    ASSERT_EQ(shapes.mBoxes.size(), 1u);
    EXPECT_TRUE(shapes.mPoints.empty() && shapes.mYGrids.empty());
    EXPECT_EQ(shapes.mSpheres[0].center, glm::vec3(1, 0, 0));
    EXPECT_EQ(shapes.mSpheres[0].halfSize, glm::vec3(2));
    EXPECT_EQ(shapes.mSpheres[0].transform, transform);
    EXPECT_EQ(shapes.mBoxes[0].color, kGrey);
    EXPECT_TQ_FAILURE(shapes.AddShape(2, {}, {}, transform, kWhite), "Unknown shape type 2");
    EXPECT_TQ_FAILURE(shapes.AddShape(-1, {}, {}, transform, kWhite), "Unknown shape type -1");
}

// ---------------------------------------------------------------------------------------------
// The frame's collection: model 1 placed twice, model 2 once.

class CollectShapesTest : public ::testing::Test {
protected:
    // Per-model preview flags, copied into the parameters on each Collect.
    ModelCpp& Previews(int32_t number) { return mPreviews[number]; }

    // Copies each model's preview block byte for byte into its ModelCpp slot. It then collects
    // from two models sharing one asset: model 1 with instances at mTransforms[0] and [1], model 2
    // with one at mTransforms[2]. Shapes come out in that instance order.
    ShapesInfo Collect() {
        for (const auto& [number, previews] : mPreviews) {
            std::memcpy(mParameters.ModelCpp(number).data(), &previews, sizeof previews);
        }
        mParameters.Model(1);
        mParameters.Model(2);
        ModelInfo first("first.ply", &mAsset);
        first.AddInstance(1, glm::mat4(1.0f), mTransforms[0], glm::mat4(1.0f));
        first.AddInstance(1, glm::mat4(1.0f), mTransforms[1], glm::mat4(1.0f));
        ModelInfo second("second.ply", &mAsset);
        second.AddInstance(2, glm::mat4(1.0f), mTransforms[2], glm::mat4(1.0f));
        return CollectShapes(mParameters.Packed(), {first, second});
    }

    // Exact comparisons: the collection must pass these values through unchanged.
    static void ExpectShape(const ShapeInfo& shape, const glm::mat4& transform, const glm::vec4& colour,
                            const glm::vec3& centre, const glm::vec3& halfSize) {
        EXPECT_EQ(shape.transform, transform);
        EXPECT_EQ(shape.color, colour);
        EXPECT_EQ(shape.center, centre);
        EXPECT_EQ(shape.halfSize, halfSize);
    }

    GaussianSplatAsset::Asset mAsset;
    splattest::SplatParameters mParameters;
    // Both models start with every preview off.
    std::map<int32_t, ModelCpp> mPreviews{{1, ModelCpp{}}, {2, ModelCpp{}}};
    const glm::mat4 mTransforms[3] = {glm::translate(glm::mat4(1.0f), {1, 0, 0}),
                                      glm::translate(glm::mat4(1.0f), {0, 2, 0}),
                                      glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0))};
};

// Model 1's pivot flag gives one white point per instance, with zero centre and half size; nothing
// else is produced.
TEST_F(CollectShapesTest, PivotsArePointsAtEachInstance) {
    Previews(1).model_showPivot = 1;
    const ShapesInfo shapes = Collect();
    ASSERT_EQ(shapes.mPoints.size(), 2u);
    ExpectShape(shapes.mPoints[0], mTransforms[0], kWhite, glm::vec3(0), glm::vec3(0));
    ExpectShape(shapes.mPoints[1], mTransforms[1], kWhite, glm::vec3(0), glm::vec3(0));
    EXPECT_TRUE(shapes.mSpheres.empty() && shapes.mBoxes.empty() && shapes.mYGrids.empty());
}

// A type-1 crop preview gives a single white box at the crop centre and half size, with no inner
// outline.
TEST_F(CollectShapesTest, CropPreviewIsTheOuterShapeOnly) {
    Previews(2).model_crop_shape_preview = 1;
    ModelConstants1& m = mParameters.Model(2);
    m.model_crop_shape_type = 1;
    m.model_crop_shape_center = {1, 2, 3, 0};
    m.crop_shape_halfSize = {0.5f, 1, 1.5f, 0};
    const ShapesInfo shapes = Collect();
    ASSERT_EQ(shapes.mBoxes.size(), 1u);
    ExpectShape(shapes.mBoxes[0], mTransforms[2], kWhite, {1, 2, 3}, {0.5f, 1, 1.5f});
    EXPECT_TRUE(shapes.mSpheres.empty() && shapes.mPoints.empty());
}

// A colour-effect preview gives a white outer sphere, last in the list, and, while the feather
// stays below a limit, a grey inner sphere first with half size h·(1 - feather). Feather 0.5 gives
// (1, 2, 4). The two bit-cast values are adjacent floats that bracket the limit: the higher gives
// no inner sphere, the lower one does.
TEST_F(CollectShapesTest, FeatherSetsTheInnerOutline) {
    Previews(2).model_effects_splatColor_shape_preview = 1;
    ModelConstants1& m = mParameters.Model(2);
    m.model_effects_splatColor_shape_center = {0, 1, 0, 0};
    const glm::vec3 h(2, 4, 8);
    struct Case {
        float feather;
        bool inner;
    };
    for (const Case c : {Case{0.0f, true}, Case{0.5f, true}, Case{1.0f, false},
                         Case{std::bit_cast<float>(0x3F7FFFF0u), false},
                         Case{std::bit_cast<float>(0x3F7FFFEFu), true}}) {
        SCOPED_TRACE(c.feather);
        m.splatColor_shape_halfSize = glm::vec4(h, 0);
        m.model_effects_splatColor_shape_feather = c.feather;
        const ShapesInfo shapes = Collect();
        ASSERT_EQ(shapes.mSpheres.size(), c.inner ? 2u : 1u);
        if (c.inner) {
            ExpectShape(shapes.mSpheres[0], mTransforms[2], kGrey, {0, 1, 0}, h * (1.0f - c.feather));
        }
        ExpectShape(shapes.mSpheres.back(), mTransforms[2], kWhite, {0, 1, 0}, h);
    }
    // Only the components above 0 count, and the inner outline takes none below 0.
    m.splatColor_shape_halfSize = {0.5f, 0, -1, 0};
    m.model_effects_splatColor_shape_feather = 0.0f;
    ShapesInfo shapes = Collect();
    ASSERT_EQ(shapes.mSpheres.size(), 2u);
    EXPECT_EQ(shapes.mSpheres[0].halfSize, glm::vec3(0.5f, 0, 0));
    EXPECT_EQ(shapes.mSpheres[1].halfSize, glm::vec3(0.5f, 0, -1));
    // With no component above 0, the inner outline is dropped and only the outer sphere stays.
    m.splatColor_shape_halfSize = {0, 0, -1, 0};
    shapes = Collect();
    EXPECT_EQ(shapes.mSpheres.size(), 1u);
}

// With every preview on, each of the three instances gives one point and 11 spheres. The crop
// sphere comes first with half size 1; then, for colour, opacity, scale, displacement and noise in
// turn, a grey inner sphere of half the size (feather 0.5) and a white outer one. Displacement and
// noise have half sizes 2 and 3, the rest 1.
TEST_F(CollectShapesTest, EveryPreviewOfBothModelsInOrder) {
    // Each shape kind at its own centre x (model 2's 10 further), all spheres, feather 0.5.
    const auto setUp = [&](int32_t number, float x0) {
        ModelCpp& p = Previews(number);
        p.model_showPivot = p.model_crop_shape_preview = p.model_effects_splatColor_shape_preview =
            p.model_effects_splatOpacity_shape_preview = p.model_effects_splatScale_shape_preview =
                p.model_effects_splatDisplacement_shape_preview = p.model_effects_noise_shape_preview = 1;
        ModelConstants1& m = mParameters.Model(number);
        NoiseConstants1& n = mParameters.Noise(number);
        m.model_crop_shape_center = {x0 + 1, 0, 0, 0};
        m.model_effects_splatColor_shape_center = {x0 + 2, 0, 0, 0};
        m.model_effects_splatOpacity_shape_center = {x0 + 3, 0, 0, 0};
        m.model_effects_splatScale_shape_center = {x0 + 4, 0, 0, 0};
        n.displacement_shape_center = {x0 + 5, 0, 0, 0};
        n.noise_shape_center = {x0 + 6, 0, 0, 0};
        m.model_effects_splatColor_shape_feather = m.model_effects_splatOpacity_shape_feather =
            m.model_effects_splatScale_shape_feather = n.displacement_shape_feather = n.noise_shape_feather = 0.5f;
        n.displacement_shape_halfSize = {2, 2, 2, 0};
        n.noise_shape_halfSize = {3, 3, 3, 0};
    };
    setUp(1, 0.0f);
    setUp(2, 10.0f);
    const ShapesInfo shapes = Collect();
    ASSERT_EQ(shapes.mPoints.size(), 3u);
    ASSERT_EQ(shapes.mSpheres.size(), 3u * 11);
    EXPECT_TRUE(shapes.mBoxes.empty());
    for (size_t instance = 0; instance < 3; ++instance) {
        SCOPED_TRACE(instance);
        const glm::mat4& t = mTransforms[instance];
        const float x0 = instance < 2 ? 0.0f : 10.0f;
        ExpectShape(shapes.mPoints[instance], t, kWhite, glm::vec3(0), glm::vec3(0));
        // Each instance owns a block of 11 consecutive spheres.
        const ShapeInfo* s = &shapes.mSpheres[instance * 11];
        ExpectShape(s[0], t, kWhite, {x0 + 1, 0, 0}, glm::vec3(1));
        for (int kind = 0; kind < 5; ++kind) {
            const float h = kind == 3 ? 2.0f : (kind == 4 ? 3.0f : 1.0f);
            // Inner spheres sit at odd offsets 1, 3, 5, 7 and 9, and their outer spheres right
            // after them.
            ExpectShape(s[1 + 2 * kind], t, kGrey, {x0 + 2 + kind, 0, 0}, glm::vec3(h / 2));
            ExpectShape(s[2 + 2 * kind], t, kWhite, {x0 + 2 + kind, 0, 0}, glm::vec3(h));
        }
    }
}

// An unknown shape type fails the collection whether it sits in a model block (opacity) or a noise
// block.
TEST_F(CollectShapesTest, UnknownShapeTypeFails) {
    Previews(1).model_effects_splatOpacity_shape_preview = 1;
    mParameters.Model(1).model_effects_splatOpacity_shape_type = 2;
    EXPECT_TQ_FAILURE(Collect(), "Unknown shape type 2");
    Previews(1).model_effects_splatOpacity_shape_preview = 0;
    Previews(2).model_effects_noise_shape_preview = 1;
    mParameters.Noise(2).noise_shape_type = 2;
    EXPECT_TQ_FAILURE(Collect(), "Unknown shape type 2");
}

// ---------------------------------------------------------------------------------------------
// The gizmo programs, called through the registry with their arguments bound by hand.

class GizmoProgramTest : public ::testing::Test {
protected:
    GizmoProgramTest() {
        // Registers the effect's programs.
        mRender = tq::render::Render::Create(tq::render::GAPI::Default);
        // Scaling by 2 makes a clip position differ from the raw shape position, so a skipped
        // transform fails. The grids are 10×10, and circles have 99 segments.
        mConstants.viewProjection = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
        mConstants.circleDotsCount = 99;
        mConstants.gridCellsX = 10;
        mConstants.gridCellsZ = 10;
    }

    // Position and colour of vertex `vertex` of instance `instance`.
    mtl::VertexOutput Run(const char* library, const char* entry, uint32_t vertex, uint32_t instance) {
        // Runs the program's vertex function on the CPU, with the constants bound to buffer 0 and
        // the shape records to buffer 1.
        const mtl::FunctionDefinition* function = mtl::FindFunction(library, entry);
        EXPECT_NE(function, nullptr) << library << " " << entry;
        mtl::BoundArguments arguments;
        arguments.buffers[0] = {reinterpret_cast<std::byte*>(&mConstants), sizeof mConstants, true};
        arguments.buffers[1] = {reinterpret_cast<std::byte*>(mShapes.data()), mShapes.size() * sizeof(ShapeShaderInfo),
                                true};
        mtl::VertexContext context(arguments, nullptr);
        context.vertexId = vertex;
        context.instanceId = instance;
        mtl::VertexOutput out;
        function->vertex(context, out);
        return out;
    }

    // The clip position of shape-space point p of shape `shape`.
    glm::vec4 Expected(const glm::vec3& p, size_t shape = 0) const {
        // Clip position is viewProjection × shape transform × p, the path the gizmo programs are
        // checked against.
        return mConstants.viewProjection * mShapes[shape].transform * glm::vec4(p, 1.0f);
    }

    static ShapeShaderInfo Shape(const glm::vec3& center, const glm::vec3& halfSize, const glm::vec4& color,
                                 float crossRadius) {
        // Every test shape is translated by (1, 2, 3), so the shape transform is always in play.
        return {glm::translate(glm::mat4(1.0f), {1, 2, 3}), color, center, halfSize, crossRadius};
    }

    tq::UniquePtr<tq::render::Render> mRender;
    // Zeroed, so members the constructor does not set are 0.
    RenderShapesPass::ConstantsWithoutPadding mConstants{};
    std::vector<ShapeShaderInfo> mShapes;
};

// Box vertex v is end v & 1 of edge v >> 1, placed at centre + corner × halfSize. For example, v =
// 5 is the second end of edge 2, corner (-1, 1, -1). Colour passes through exactly.
TEST_F(GizmoProgramTest, BoxVerticesAreTheEdgeTableEnds) {
    mShapes = {Shape({0.5f, -1, 2}, {1, 2, 3}, kGrey, 0)};
    const glm::vec3 ends[12][2] = {{{-1, -1, -1}, {1, -1, -1}}, {{1, -1, -1}, {1, 1, -1}}, {{1, 1, -1}, {-1, 1, -1}},
                                   {{-1, 1, -1}, {-1, -1, -1}}, {{-1, -1, 1}, {1, -1, 1}}, {{1, -1, 1}, {1, 1, 1}},
                                   {{1, 1, 1}, {-1, 1, 1}},     {{-1, 1, 1}, {-1, -1, 1}}, {{-1, -1, -1}, {-1, -1, 1}},
                                   {{1, -1, -1}, {1, -1, 1}},   {{1, 1, -1}, {1, 1, 1}},   {{-1, 1, -1}, {-1, 1, 1}}};
    for (uint32_t v = 0; v < 24; ++v) {
        SCOPED_TRACE(v);
        const mtl::VertexOutput out = Run("RenderBoxGizmo", "VSBoxMain", v, 0);
        const glm::vec3 corner = ends[v >> 1][v & 1];
        ExpectVec4Near(out.position, Expected(mShapes[0].center + corner * mShapes[0].halfSize), 1e-6f);
        ExpectVec4Near(glm::vec4(out.varyings[0], out.varyings[1], out.varyings[2], out.varyings[3]), kGrey, 0);
    }
}

// Instance i draws axis i % 3 of shape i / 3. Vertex 0 lies at centre - crossRadius along that
// axis and vertex 1 at centre + crossRadius. For example, instance 4 runs along y through shape 1
// from centre - 2 to centre + 2. Colour is the shape colour times the axis tint.
TEST_F(GizmoProgramTest, CrossArmsRunAlongTheInstancesAxesWithTheirTints) {
    mShapes = {Shape({0, 0, 0}, {1, 1, 1}, kWhite, 0.5f), Shape({1, 2, 3}, {1, 1, 1}, kGrey, 2.0f)};
    const glm::vec4 tints[3] = {{1, 0.4f, 0.4f, 0.7f}, {0.4f, 1, 0.4f, 0.7f}, {0.4f, 0.4f, 1, 0.7f}};
    for (uint32_t instance = 0; instance < 6; ++instance) {
        const ShapeShaderInfo& shape = mShapes[instance / 3];
        const uint32_t axis = instance % 3;
        for (uint32_t v = 0; v < 2; ++v) {
            SCOPED_TRACE(testing::Message() << "instance " << instance << " vertex " << v);
            glm::vec3 p = shape.center;
            p[int(axis)] += (v == 0 ? -1.0f : 1.0f) * shape.crossRadius;
            const mtl::VertexOutput out = Run("RenderCrossGizmo", "VSCrossMain", v, instance);
            ExpectVec4Near(out.position, Expected(p, instance / 3), 1e-6f);
            const glm::vec4 colour(out.varyings[0], out.varyings[1], out.varyings[2], out.varyings[3]);
            ExpectVec4Near(colour, shape.color * tints[axis], 1e-7f);
        }
    }
}

// The instance is the plane. With 99 segments, vertex 99 lands on vertex 0, so the circle closes.
// Plane 0 starts on y in the y-z plane, and planes 1 and 2 start on x in x-z and x-y. kGrey times
// the red tint gives 0.9, 0.36, 0.36 and 0.7·0.7 = 0.49.
TEST_F(GizmoProgramTest, SphereCirclesCloseAndTintTheInnerGrey) {
    mShapes = {Shape({1, -1, 0.5f}, {1, 2, 3}, kGrey, 0)};
    const glm::vec4 colours[3] = {
        {0.9f, 0.36f, 0.36f, 0.49f}, {0.36f, 0.9f, 0.36f, 0.49f}, {0.36f, 0.36f, 0.9f, 0.49f}};
    const glm::vec3 h = mShapes[0].halfSize;
    for (uint32_t plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        const mtl::VertexOutput first = Run("RenderSphereGizmo", "VSSphereMain", 0, plane);
        const mtl::VertexOutput last = Run("RenderSphereGizmo", "VSSphereMain", 99, plane);
        EXPECT_EQ(first.position, last.position);
        const glm::vec3 firstOffsets[3] = {{0, h.y, 0}, {h.x, 0, 0}, {h.x, 0, 0}};
        ExpectVec4Near(first.position, Expected(mShapes[0].center + firstOffsets[plane]), 1e-6f);
        // A quarter turn later the circle reaches its second axis.
        const double angle = 2.0 * M_PI * 25.0 / 99.0;
        const auto c = float(std::cos(angle));
        const auto s = float(std::sin(angle));
        const glm::vec3 offsets[3] = {{0, h.y * c, h.z * s}, {h.x * c, 0, h.z * s}, {h.x * c, h.y * s, 0}};
        ExpectVec4Near(Run("RenderSphereGizmo", "VSSphereMain", 25, plane).position,
                       Expected(mShapes[0].center + offsets[plane]), 1e-5f);
        const glm::vec4 colour(first.varyings[0], first.varyings[1], first.varyings[2], first.varyings[3]);
        ExpectVec4Near(colour, colours[plane], 1e-6f);
    }
}

TEST_F(GizmoProgramTest, YGridLinesRunAlongZThenAlongX) {
    mShapes = {Shape({1, 0.5f, -1}, {2, 7, 4}, kWhite, 0)};
    const glm::vec3 c = mShapes[0].center;
    // Vertex 0: the first z line's near end; 21: the last z line's far end; 22: the first x
    // line's left end; 43: the last x line's right end.
    const std::pair<uint32_t, glm::vec3> cases[] = {{0, {c.x - 2, c.y, c.z - 4}},
                                                    {21, {c.x + 2, c.y, c.z + 4}},
                                                    {22, {c.x - 2, c.y, c.z - 4}},
                                                    {43, {c.x + 2, c.y, c.z + 4}},
                                                    {3, {c.x - 1.6f, c.y, c.z + 4}},
                                                    {24, {c.x - 2, c.y, c.z - 3.2f}}};
    for (const auto& [vertex, point] : cases) {
        SCOPED_TRACE(vertex);
        ExpectVec4Near(Run("RenderYGridGizmo", "VSYGridMain", vertex, 0).position, Expected(point), 1e-5f);
    }
}

// ---------------------------------------------------------------------------------------------
// The pass on the stand-in device.

// A list that fails the test when anything is recorded into it.
class NoCommandsList : public tq::render::CommandList {
public:
    // Each override reports a failure and hands back nothing.
    NoCommandsList() : CommandList("NoCommands") {}
    tq::UniquePtr<tq::render::GraphicsCommandEncoder> CreateGraphicsCommandEncoder(
        const tq::render::RenderPassDescription&) override {
        ADD_FAILURE() << "graphics encoder";
        return nullptr;
    }
    tq::UniquePtr<tq::render::ComputeCommandEncoder> CreateComputeCommandEncoder() override {
        ADD_FAILURE() << "compute encoder";
        return nullptr;
    }
    tq::UniquePtr<tq::render::CopyCommandEncoder> CreateCopyCommandEncoder() override {
        ADD_FAILURE() << "copy encoder";
        return nullptr;
    }
    void SetDescriptorHeaps(tq::render::DescriptorHeap&, tq::render::DescriptorHeap*) override {
        ADD_FAILURE() << "heaps";
    }
};

class GizmoPassTest : public gpu_test::DeviceTest {
protected:
    // The point (16.5, 16.5, 0) maps to clip (0.03125, -0.03125), the centre of pixel (16, 16) on
    // the 32-pixel viewport. A z of 1 adds 0.25 to clip x and takes 0.25 from clip y, which is the
    // 4 pixels.
    GizmoPassTest() {
        mDrawInfo.mOutputWidth = kSize;
        mDrawInfo.mOutputHeight = kSize;
        // World x and y are pixels from the target's top left; z shifts a point by 4 pixels
        // right and down per unit, so a box's front and back edges fall apart.
        mProjection = glm::mat4(1.0f);
        mProjection[0] = {1.0f / 16, 0, 0, 0};
        mProjection[1] = {0, -1.0f / 16, 0, 0};
        mProjection[2] = {4.0f / 16, -4.0f / 16, 1.0f / 16, 0};
        mProjection[3] = {-1, 1, 0.5f, 1};
    }

    tq::render::CommandQueue& Queue() { return *mDevice.GetCurrentThreadContext().mCommandQueue; }

    // Every texel of the target set to the colour.
    void Fill(tq::render::Texture& target, const glm::vec4& colour) {
        // Texels are uploaded as packed RGBA32F rows.
        const int bytes = kSize * kSize * int(sizeof(glm::vec4));
        auto upload =
            mDevice.CreateBuffer("Fill", bytes, tq::render::ResourceHeapType::Upload, 3, tq::render::BufferFlags::None);
        const std::vector<glm::vec4> texels(kSize * kSize, colour);
        std::memcpy(upload->Map(0, 0), texels.data(), bytes);
        upload->Unmap();
        auto list = Queue().CreateCommandList("Fill");
        auto copy = list->CreateCopyCommandEncoder();
        copy->CopyToTextureFromBuffer(target, {}, *upload, 0);
        copy->EndEncoding();
        // Waits so that later draws see the filled target.
        Queue().ExecuteAndWait(*list);
    }

    // Draws with an identity view, the fixture's projection and no y-grids, then waits so the
    // pixels can be read.
    void Draw(const std::vector<ShapeInfo>& points, const std::vector<ShapeInfo>& spheres,
              const std::vector<ShapeInfo>& boxes, tq::render::Texture& target) {
        auto list = Queue().CreateCommandList("Shapes");
        mPass.Render(*list, glm::mat4(1.0f), mProjection, mDrawInfo, points, spheres, boxes, {}, target);
        Queue().ExecuteAndWait(*list);
    }

    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& mDevice = mRender->GetAnyDevice();
    tq::DrawInfo mDrawInfo;
    glm::mat4 mProjection;
    RenderShapesPass mPass{mDevice};
};

// With all lists empty, the pass must record nothing, since any encoder on NoCommandsList fails
// the test. When live objects are counted, it must also create no pipeline state.
TEST_F(GizmoPassTest, EmptyListsRecordNothing) {
    const size_t pipelines = mtl::test::LiveObjectCount(mtl::ObjectKind::RenderPipelineState);
    auto target = MakeTarget(mDevice, kSize, kSize);
    NoCommandsList list;
    mPass.Render(list, glm::mat4(1.0f), mProjection, mDrawInfo, {}, {}, {}, {}, *target);
    if (mtl::test::LiveObjectRegistryEnabled()) {
        EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::RenderPipelineState), pipelines);
    }
}

TEST_F(GizmoPassTest, BoxEdgesBlendOverTheTargetAndLeaveItsInside) {
    const glm::vec4 clear(0.2f, 0.4f, 0.6f, 0.5f);
    // The z = -1 face shifts 4 pixels left and up: it spans x 4.5..20.5 with its top edge at y
    // 4.5, through pixel (8, 4). The z = +1 face's top edge lies at y 12.5, so pixel (10, 14)
    // falls on no edge.
    const ShapeInfo white{glm::mat4(1.0f), kWhite, {16.5f, 16.5f, 0}, {8, 8, 1}};
    ShapeInfo grey = white;
    grey.color = kGrey;
    // Pixel (8, 4) lies on the front face's top edge only; (10, 14) inside the box on no line.
    const size_t edge = 4 * kSize + 8;
    const size_t inside = 14 * kSize + 10;
    auto target = MakeTarget(mDevice, kSize, kSize);

    Fill(*target, clear);
    Draw({}, {}, {white}, *target);
    std::vector<glm::vec4> pixels = ReadPixels(mDevice, *target);
    ExpectVec4Near(pixels[edge], kWhite, 1e-6f);
    ExpectVec4Near(pixels[inside], clear, 0);

    Fill(*target, clear);
    Draw({}, {}, {grey}, *target);
    pixels = ReadPixels(mDevice, *target);
    // Grey with alpha 0.7 blends over the clear colour: for example, red is 0.9·0.7 + 0.3·0.2 =
    // 0.69, and alpha is 0.7 + 0.3·0.5 = 0.85.
    const glm::vec3 colour = 0.9f * 0.7f + 0.3f * glm::vec3(clear);
    ExpectVec4Near(pixels[edge], glm::vec4(colour, 0.7f + 0.3f * clear.a), 1e-6f);
    ExpectVec4Near(pixels[inside], clear, 0);
}

TEST_F(GizmoPassTest, PointCrossArmsCarryTheirTints) {
    const glm::vec4 clear(0.0f, 0.0f, 0.0f, 1.0f);
    auto target = MakeTarget(mDevice, kSize, kSize);
    Fill(*target, clear);
    // The arms reach far past the target's edges; (4, 16) lies on the x arm, (16, 4) on the y arm.
    Draw({ShapeInfo{glm::mat4(1.0f), kWhite, {16.5f, 16.5f, 0}, {}}}, {}, {}, *target);
    const std::vector<glm::vec4> pixels = ReadPixels(mDevice, *target);
    const glm::vec4 x = pixels[16 * kSize + 4];
    const glm::vec4 y = pixels[4 * kSize + 16];
    // White times the x tint (1, 0.4, 0.4, 0.7), blended over opaque black: rgb 0.7·(1, 0.4, 0.4),
    // alpha 0.7 + 0.3·1.
    ExpectVec4Near(x, glm::vec4(0.7f, 0.28f, 0.28f, 1.0f), 1e-6f);
    ExpectVec4Near(y, glm::vec4(0.28f, 0.7f, 0.28f, 1.0f), 1e-6f);
}

TEST_F(GizmoPassTest, ZeroScaleShapeDrawsNoCrossAndTheListCompletes) {
    const glm::vec4 clear(0.1f, 0.2f, 0.3f, 0.4f);
    auto target = MakeTarget(mDevice, kSize, kSize);
    Fill(*target, clear);
    // A zero-scale transform must leave every pixel exactly at the clear colour, and the draw must
    // still finish.
    Draw({ShapeInfo{glm::scale(glm::mat4(1.0f), glm::vec3(0.0f)), kWhite, {16.5f, 16.5f, 0}, {}}}, {}, {}, *target);
    for (const glm::vec4& pixel : ReadPixels(mDevice, *target)) {
        ASSERT_EQ(pixel, clear);
    }
}

TEST_F(GizmoPassTest, ShapeRecordsCarryTheShapesAndTheCrossRadius) {
    StructuredBuffer<ShapeShaderInfo> buffer(mDevice, "Shapes", tq::render::ResourceHeapType::Upload, 3,
                                             tq::render::BufferFlags::None);
    const glm::mat4 view = glm::lookAt(glm::vec3(1, 2, 10), glm::vec3(0), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(0.8f, 1.5f, 0.1f, 100.0f);
    const glm::mat4 vp = projection * view;
    const glm::mat4 rotated = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), {0.5f, -1, 2}), 0.7f,
                                                     glm::normalize(glm::vec3(1, 2, 3))),
                                         {2, 0.5f, 1.5f});
    const std::vector<ShapeInfo> shapes{{rotated, kGrey, {0.25f, 1, -0.5f}, {1, 2, 3}},
                                        {glm::mat4(1.0f), kWhite, {0, 0, 0}, {0.5f, 0.5f, 0.5f}}};
    const float width = 640.0f;
    // Fills the records for a 640-wide output with a perspective view-projection and its inverse.
    mPass.FillShapesBuffer(buffer, shapes, width, vp, glm::inverse(vp));

    const ShapeShaderInfo* records = buffer.DoMap();
    for (size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        const ShapeShaderInfo& record = records[i];
        EXPECT_EQ(record.transform, shapes[i].transform);
        EXPECT_EQ(record.color, shapes[i].color);
        EXPECT_EQ(record.center, shapes[i].center);
        EXPECT_EQ(record.halfSize, shapes[i].halfSize);
        // The expected radius is computed in double. The centre's clip position has x moved by
        // w·100/width and w raised by 1; it is taken back through both inverse matrices, and its
        // distance from the centre is the radius, allowed a relative 1e-4.
        const glm::dmat4 t(shapes[i].transform);
        const glm::dmat4 dvp(vp);
        const glm::dvec4 clip = dvp * t * glm::dvec4(glm::dvec3(shapes[i].center), 1.0);
        const glm::dvec4 shifted(clip.x + clip.w * 100.0 / width, clip.y, clip.z, clip.w + 1.0);
        const glm::dvec4 back = glm::inverse(t) * glm::inverse(dvp) * shifted;
        const double radius = glm::length(glm::dvec3(shapes[i].center) - glm::dvec3(back));
        EXPECT_NEAR(record.crossRadius, radius, 1e-4 * radius);
    }
    // Unmapped only after every record has been read.
    buffer.Unmap();
}

// ---------------------------------------------------------------------------------------------
// "RenderCube": stage-in vertices transformed by the constant matrix, colours passed through.

TEST_F(GizmoPassTest, CubeProgramsDrawATriangleWhereTheMatrixPlacesIt) {
    // The position sits at offset 0 and the colour at 16, matching the input layout below; the
    // stride is 32.
    struct Vertex {
        glm::vec4 position;
        glm::vec4 colour;
    };
    const Vertex vertices[3] = {{{-1, -1, 0.5f, 1}, {1, 0, 0, 1}}, {{1, -1, 0.5f, 1}, {0, 1, 0, 1}},
                                {{0, 1, 0.5f, 1}, {0, 0, 1, 1}}};
    // Halves x and y; passed to the program as 16 root constants.
    const glm::mat4 halve = glm::scale(glm::mat4(1.0f), {0.5f, 0.5f, 1.0f});

    auto library = mDevice.CreateShaderLibraryWithName("RenderCube");
    auto vertexShader = library->GetShader(tq::render::ShaderType::Vertex);
    auto pixelShader = library->GetShader(tq::render::ShaderType::Pixel);
    auto signature = mDevice.CreateRootSignature("RenderCube");
    // 16 32-bit constants at slot 0 hold one 4×4 matrix for all stages.
    signature->AddConstants(16, 0, tq::render::ShaderVisibility::All);
    tq::render::GraphicsPipelineDescription description;
    description.mInputLayout = {{"POSITION", 0, tq::render::Format::R32G32B32A32_FLOAT, 0, 0},
                                {"COLOR", 0, tq::render::Format::R32G32B32A32_FLOAT, 0, 16}};
    description.mRootSignature = signature.get();
    description.mVertexShader = vertexShader.get();
    description.mPixelShader = pixelShader.get();
    description.mRenderTargetDescription.mNumRenderTargets = 1;
    description.mRenderTargetDescription.mRenderTargets[0].mFormat = tq::render::Format::R32G32B32A32_FLOAT;
    auto pipeline = mDevice.CreateGraphicsPipelineState("RenderCube", description);
    auto buffer = mDevice.CreateBuffer("CubeVertices", sizeof vertices, tq::render::ResourceHeapType::Upload, 3,
                                       tq::render::BufferFlags::None);
    std::memcpy(buffer->Map(0, 0), vertices, sizeof vertices);
    buffer->Unmap();

    const glm::vec4 clear(0.0f);
    auto target = MakeTarget(mDevice, kSize, kSize);
    Fill(*target, clear);
    // One render-target descriptor, used by the pass as its single colour attachment.
    auto range = mDevice.GetCurrentThreadContext().mRenderTargetHeap->GetDescriptorRange(1);
    mDevice.CreateRenderTargetView(*range, 0, *target);
    tq::render::RenderPassDescription pass;
    // The pass takes its attachment formats from the pipeline's description, so the two agree.
    static_cast<tq::render::RenderTargetDescription&>(pass) = description.mRenderTargetDescription;
    pass.mWidth = kSize;
    pass.mHeight = kSize;
    pass.mColorAttachments = range.get();
    auto list = Queue().CreateCommandList("Cube");
    auto encoder = list->CreateGraphicsCommandEncoder(pass);
    encoder->SetViewport({0, 0, float(kSize), float(kSize), 0, 1});
    encoder->SetScissorRects({0, 0, kSize, kSize});
    encoder->SetRootSignature(*signature);
    encoder->SetRoot32BitConstants(0, 16, &halve);
    encoder->SetPipelineState(*pipeline);
    encoder->SetVertexBuffer({buffer.get(), 0, int(sizeof vertices), int(sizeof(Vertex))}, 0);
    encoder->Draw(tq::render::PrimitiveTopology::TriangleList, 0, 3);
    encoder->EndEncoding();
    Queue().ExecuteAndWait(*list);

    const std::vector<glm::vec4> pixels = ReadPixels(mDevice, *target);
    // Barycentric weights of a pixel centre in the halved triangle.
    const auto expected = [&](int x, int y) {
        // Pixel centre to NDC, with y flipped: pixel (16, 16) gives (0.03125, -0.03125).
        const glm::vec2 p((x + 0.5f) / 16.0f - 1.0f, 1.0f - (y + 0.5f) / 16.0f);
        const glm::vec2 a = glm::vec2(vertices[0].position) * 0.5f;
        const glm::vec2 b = glm::vec2(vertices[1].position) * 0.5f;
        const glm::vec2 c = glm::vec2(vertices[2].position) * 0.5f;
        // The halved corners are (-0.5, -0.5), (0.5, -0.5) and (0, 0.5), so area is 1.
        const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        const float wb = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / area;
        const float wc = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / area;
        return (1 - wb - wc) * vertices[0].colour + wb * vertices[1].colour + wc * vertices[2].colour;
    };
    for (const auto [x, y] : {std::pair{16, 16}, std::pair{12, 22}, std::pair{19, 21}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        ExpectVec4Near(pixels[size_t(y) * kSize + x], expected(x, y), 1e-5f);
    }
    // Inside the unscaled triangle, outside the halved one.
    ExpectVec4Near(pixels[28 * kSize + 4], clear, 0);
    ExpectVec4Near(pixels[2 * kSize + 16], clear, 0);
}

}  // namespace
