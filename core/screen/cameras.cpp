// core/screen/cameras.cpp: camera, viewport and timer loaders and the scissor operations (core/screen/cameras.h).
#include "core/screen/cameras.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "core/screen/screen.h"
#include "core/helpers/utilities.h"
#include "platform/error.h"

namespace vellory {
namespace {

// Turns the text into a number through ParseNumber. A result that is not a number becomes an empty
// optional, so ViewportNumber can raise an error for it while ReadArea just reports that there is
// no area.
std::optional<double> ReadNumber(const std::string& text) {
    script::Value number = ParseNumber(text);
    if (!number.IsNumber()) return std::nullopt;
    return number.AsNumber();
}

// The reference returned points into the element, so it holds only while the element's attributes
// are left alone. Only absence fails here: an attribute given with empty text passes this test.
const platform::NodeText& ViewportAttribute(const platform::Node& element, const char* attribute, const std::string& camera,
                                     const std::string& viewport) {
    const platform::NodeText* value = element.Attribute(attribute);
    if (!value)
        Fail("Attribute '%s' not found in viewport '%s' of camera '%s'", attribute, viewport.c_str(), camera.c_str());
    return *value;
}

double ViewportNumber(const std::string& text, const char* attribute, const std::string& camera,
                      const std::string& viewport) {
    std::optional<double> number = ReadNumber(text);
    if (!number)
        Fail("Camera '%s' viewport '%s': %s '%s' is not a number", camera.c_str(), viewport.c_str(), attribute,
             text.c_str());
    return *number;
}

// Left, top, width and height separated by blanks; none unless exactly four numbers.
std::optional<platform::ScreenArea> ReadArea(const std::string& text) {
    // Extraction skips runs of blanks, so "0  0 640 480" gives four pieces and an area 640 wide
    // and 480 high at 0, 0. The first piece that is not a number ends the reading, and three or
    // five numbers are refused by the count below.
    std::istringstream in(text);
    std::vector<double> numbers;
    std::string piece;
    while (in >> piece) {
        std::optional<double> number = ReadNumber(piece);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    if (numbers.size() != 4) return std::nullopt;
    return platform::ScreenArea{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Reads the camera's name, type and node, so LoadCamera must set all three before it reaches the
// viewports. The required attributes are fetched before the viewport is created.
platform::ViewportPtr LoadViewport(const platform::Node& element, Camera& camera) {
    const std::string name = element.AttributeOr("Name", "");
    const std::string& render_path = ViewportAttribute(element, "RenderPath", camera.name, name);
    const std::string& z_order_text = ViewportAttribute(element, "ZOrder", camera.name, name);
    // Stays a double until it is checked. 2.5 differs from its floor 2 and fails; a NaN differs
    // from itself and fails the same test; an infinity equals its floor but fails the range test.
    const double z_order = ViewportNumber(z_order_text, "ZOrder", camera.name, name);
    // A cast of a fraction or of a number beyond int would be silently wrong (or undefined).
    if (z_order != std::floor(z_order) || z_order < std::numeric_limits<int>::min() ||
        z_order > std::numeric_limits<int>::max())
        Fail("Camera '%s' viewport '%s': ZOrder '%s' is not an integer", camera.name.c_str(), name.c_str(),
             z_order_text.c_str());
    const std::string& area_text = ViewportAttribute(element, "Area", camera.name, name);

    platform::ViewportPtr viewport = platform::Viewport::Create(camera.node, name);
    viewport->render_path = render_path;
    viewport->z_order = static_cast<int>(z_order);
    // Without the attribute the viewport keeps the depth it was created with; the same holds for
    // MaxDepth below.
    if (const platform::NodeText* min_depth = element.Attribute("MinDepth"))
        viewport->min_depth = ViewportNumber(*min_depth, "MinDepth", camera.name, name);
    if (const platform::NodeText* max_depth = element.Attribute("MaxDepth"))
        viewport->max_depth = ViewportNumber(*max_depth, "MaxDepth", camera.name, name);

    // A centred viewport is stored here as the same shared object that LoadCamera lists in
    // `viewports`, so an area set later through one list shows in the other. On a perspective
    // camera the word goes on to ReadArea, which finds no number in it, and the load fails.
    if (area_text == kCenteredArea && camera.type == "ortho") {
        camera.center_viewports.push_back(viewport);
    } else if (std::optional<platform::ScreenArea> area = ReadArea(area_text)) {
        viewport->area = *area;
    } else {
        Fail("Invalid camera '%s' viewport '%s' area format", camera.name.c_str(), name.c_str());
    }
    return viewport;
}

}  // namespace

CameraPtr LoadCamera(const platform::Node& node, const platform::SceneNodePtr& parent, TrackLoadContext& context) {
    auto camera = std::make_shared<Camera>();
    camera->name = node.AttributeOr("Name", "");
    const platform::NodeText* type = node.Attribute("Type");
    if (!type) Fail("Attribute 'Type' not found in camera '%s'", camera->name.c_str());
    camera->type = *type;
    // Only the exact text "true" counts; other spellings leave the camera off at the start.
    camera->start_is_active = node.AttributeOr("Active", "false") == "true";
    const std::string timer_name = node.AttributeOr("Timer", "default");
    camera->timer = context.FindTimer(timer_name);
    if (!camera->timer) Fail("Timer '%s' not found", timer_name.c_str());

    // The node has to exist before the children are read, because each viewport is created on it.
    if (camera->type == "ortho")
        camera->node = platform::Camera::Create(platform::Projection::Orthographic, camera->name);
    else if (camera->type == "perspective")
        camera->node = platform::Camera::Create(platform::Projection::Perspective, camera->name);
    else
        Fail("unknown camera type '%s'", camera->type.c_str());

    for (const platform::NodePtr& child : node.Children()) {
        if (child->Name() == "Track") {
            // The static spans come back through a separate argument and must join the track
            // before the track itself is moved into the map.
            std::vector<StaticSpan> spans;
            Track track = LoadAnimationTrack(*child, 0, context, spans);
            track.static_spans = std::move(spans);
            // Copied because the next call needs the name as its key while it moves the track
            // away. A later track of the same name replaces the earlier one.
            const std::string track_name = track.name;
            camera->tracks.insert_or_assign(track_name, std::move(track));
        } else if (child->Name() == "Viewport") {
            camera->viewports.push_back(LoadViewport(*child, *camera));
        }
    }
    if (camera->viewports.empty()) Fail("camera '%s' has no viewports", camera->name.c_str());

    // Attached only after the tracks and viewports have loaded, so a description that fails above
    // leaves no node under the parent.
    if (parent) camera->node->AttachTo(parent);
    camera->exposed.emplace(context.engine(), *camera, camera->name);
    return camera;
}

TimerPtr LoadTimer(const platform::Node& xml_node, const AnimationScreen& screen, const platform::ClockSource& clock) {
    // The name is not used in this function, but the "Timer" loader dereferences the attribute
    // without a test of its own and relies on this check.
    if (!xml_node.Attribute("Name")) Fail("Attribute 'Name' not found in 'Timer'");
    const std::string parent_name = xml_node.AttributeOr("Parent", "screen");
    TimerPtr parent = screen.FindTimer(parent_name);
    if (!parent) Fail("Timer '%s' not found", parent_name.c_str());
    const bool started = xml_node.AttributeOr("Started", "true") == "true";
    return Timer::Create(clock, true, started, parent);
}

void RegisterCameraLoaders(ElementLoaders& loaders) {
    loaders.Register("Camera", [](PartLoad& load, const platform::NodePtr& element) {
        PartTrackContext context(load);
        CameraPtr camera = LoadCamera(*element, load.screen.node, context);
        // LoadCamera has already put the node below the screen's node; a part with a scene of its
        // own takes it from there.
        if (load.scene) camera->node->AttachTo(load.scene);
        const std::string name = camera->name;
        load.screen.cameras.Add(name, std::move(camera));
    });
    loaders.Register("Timer", [](PartLoad& load, const platform::NodePtr& element) {
        TimerPtr timer = LoadTimer(*element, load.screen, load.context.clock);
        // The parent is looked up before this entry is written, so a timer that takes the name of
        // its own parent still becomes a child of the earlier one.
        load.screen.timers[*element->Attribute("Name")] = std::move(timer);
    });
}

// --- scissors ---

std::shared_ptr<platform::Scissor> CreateScissor(double left, double top, double width, double height) {
    return platform::Scissor::Create(left, top, width, height);
}

void BindOrUpdateScissor(std::shared_ptr<platform::Scissor>& scissor, const platform::SceneNodePtr& node,
                         bool is_active, double left, double top, double width, double height) {
    // `node` and `is_active` count only on the call that creates the scissor. Once it exists, only
    // its rectangle changes, so holders of the pointer see the new extents.
    if (scissor) {
        scissor->Set(left, top, width, height);
        return;
    }
    scissor = CreateScissor(left, top, width, height);
    if (!node) return;
    node->SetScissor(scissor);
    if (!is_active) return;
    // A node outside a scene keeps the scissor as its clipping rectangle, but the scissor is
    // attached to nothing.
    if (std::shared_ptr<platform::Scene> scene = node->GetScene()) scissor->AttachTo(scene, platform::Space::World);
}

}  // namespace vellory
