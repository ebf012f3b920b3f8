// The cameras, driven as a program drives them: key, button, wheel and move
// messages that the platform makes from host input in a real window, and
// frames timed by the framework clock from a scripted counter. Expected
// values are worked out here from the cameras' formulas.
#include "camera.h"

#include "apputil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>

#include "test_window.h"

namespace {

// A millisecond a tick, so that the frame times below are exact.
const LONGLONG Frequency = 1000;
// The scripted counter. SetUp puts it at 5,000,000, which is 5000 seconds, and Frame is what moves
// it on.
LONGLONG ticks = 0;
BOOL FakeFrequency(LARGE_INTEGER* f) { f->QuadPart = Frequency; return TRUE; }
BOOL FakeCounter(LARGE_INTEGER* c) { c->QuadPart = ticks; return TRUE; }
// Stands still at 0. A clock that took its time from here would measure no time at all, and the
// frame tests would fail.
DWORD NoMilliseconds() { return 0; }
const ClockSource frameClock = { FakeFrequency, FakeCounter, NoMilliseconds };

// The camera the test window hands its input messages to, and its answer.
CBaseCamera* target = nullptr;
// Starts at -1 because the cameras' answers checked here are 0 and 1; a message that never arrived
// is thus told apart from one answered 0.
LRESULT lastAnswer = -1;

// The camera's answer is stored for the test and not returned; DefWindowProc gets every message as
// well. The target is null while the window is being made and torn down, and the mouse range takes
// in the wheel and double clicks.
LRESULT CALLBACK Forward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool input = (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                       (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
    if (target != nullptr && input)
        lastAnswer = target->HandleCameraMessage(hwnd, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const float HalfPi = D3DX_PI / 2.0f;

const auto Finite = velpin::test::FiniteMatrix;

// D3DXMatrixInverse returns null for a determinant of 0. The finite check also catches a nearly
// singular matrix whose inverse overflows.
bool Invertible(const D3DXMATRIX& m)
{
    D3DXMATRIX inverse;
    return D3DXMatrixInverse(&inverse, nullptr, &m) != nullptr && Finite(inverse);
}

// For results that pass through sines, roots or matrix products. Where a test repeats the camera's
// own float operations it compares exactly instead.
void ExpectNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Rows and columns 1 to 3: the rotation part.
void ExpectRotationNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], 1e-5f) << "element " << r + 1 << "," << c + 1;
}

// The trackball's projection and drag rotation (800 x 600, radius 0.9).
D3DXVECTOR3 Projected(float x, float y) { return velpin::test::ExpectedBallPoint(800, 600, 0.9f, x, y); }

// The rotation a drag between two window points should give, as the shortest arc between their
// points on the ball. It holds for a fresh model viewer; after a reset the ball radius is 1.0 and
// these numbers no longer fit.
D3DXMATRIX DragRotation(float fromX, float fromY, float toX, float toY)
{
    const D3DXQUATERNION arc = velpin::test::ExpectedArc(Projected(fromX, fromY), Projected(toX, toY));
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &arc);
    return m;
}

// Gives each test a real window, a known cursor position and a clock that moves only when told.
// Input helpers act on the window, Forward passes the messages to the camera made last, and Frame
// advances it.
class CameraWindow : public velpin::test::InputWindowTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(velpin::test::RegisterTestWindowClass("Camera Test", Forward)); }
    void SetUp() override
    {
        // Frameless at the screen's origin: client and screen points agree.
        hwnd = velpin::test::OpenTestWindow("Camera Test", 0, 0, 800, 600);
        ASSERT_NE(hwnd, nullptr);
        SetForegroundWindow(hwnd);
        // The camera reads the cursor when it is constructed, so the cursor gets a known place,
        // the middle of the window, before any test makes one.
        Move(400, 300);
        ticks = 5000 * Frequency;
        // The source is switched before the clock is started, so that the start time comes from
        // the scripted counter and the first delta does not mix two time bases.
        AppUtil_ClockUseSource(&frameClock);
        AppUtil_Clock(ClockStart);
    }
    void TearDown() override
    {
        // The test's camera is a local of the test body and is gone by now. Clearing the target
        // first keeps the messages of DestroyWindow from reaching it.
        target = nullptr;
        AppUtil_ClockUseSource(nullptr);
        DestroyWindow(hwnd);
        Pump();
    }

    // Constructed once the window is in the foreground, as a program would.
    template <class Camera> std::unique_ptr<Camera> Make()
    {
        // The caller owns the camera and target merely points at it, so it must outlive the input
        // meant for it. Making another camera redirects the input; the earlier one can still be
        // advanced but hears nothing more.
        auto camera = std::make_unique<Camera>();
        target = camera.get();
        lastAnswer = -1;
        return camera;
    }

    // One frame: the counter moves on, the camera gets the clock's delta.
    static float Frame(CBaseCamera& camera, int milliseconds)
    {
        // Frame(camera, 50) moves the counter by 50 ticks of 1/1000 s, so the camera is advanced
        // by 0.05 s. The delta is returned so that a test can compute with the very same float.
        ticks += milliseconds;
        const float elapsed = AppUtil_Clock(ClockDelta);
        camera.Advance(elapsed);
        return elapsed;
    }

    HWND hwnd = nullptr;
};

// ---- the base: keys, buttons, wheel ----

TEST_F(CameraWindow, KeysMapToActionsAndHoldTheirStateByte)
{
    // Six movement actions with three keys each (arrow or paging key, letter, number pad), Home
    // for the reset, and five keys that must map to no action.
    const struct
    {
        UINT key;
        CameraAction action;
    } keys[] = {
        { VK_LEFT, CameraActionStrafeLeft },  { 'A', CameraActionStrafeLeft },     { VK_NUMPAD4, CameraActionStrafeLeft },
        { VK_RIGHT, CameraActionStrafeRight }, { 'D', CameraActionStrafeRight },   { VK_NUMPAD6, CameraActionStrafeRight },
        { VK_UP, CameraActionForward },       { 'W', CameraActionForward },        { VK_NUMPAD8, CameraActionForward },
        { VK_DOWN, CameraActionBackward },    { 'S', CameraActionBackward },       { VK_NUMPAD2, CameraActionBackward },
        { VK_PRIOR, CameraActionUp },         { 'E', CameraActionUp },             { VK_NUMPAD9, CameraActionUp },
        { VK_NEXT, CameraActionDown },        { 'Q', CameraActionDown },           { VK_NUMPAD3, CameraActionDown },
        { VK_HOME, CameraActionReset },       { VK_END, CameraActionNone },        { 'Z', CameraActionNone },
        { VK_SPACE, CameraActionNone },       { VK_NUMPAD5, CameraActionNone },    { VK_ESCAPE, CameraActionNone },
    };
    auto camera = Make<CFirstPersonCamera>();
    for (const auto& k : keys)
    {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << k.key);
        EXPECT_EQ(k.action, camera->ActionForKey(k.key));
        KeyDown(static_cast<int>(k.key));
        EXPECT_EQ(0, lastAnswer);
        // Checks the whole array, so a key that sets a second action by mistake fails as well. The
        // release must clear everything again, since one camera serves all the rows.
        for (int a = 0; a < CBaseCamera::ActionCount; ++a)
            EXPECT_EQ(a == k.action ? 1 : 0, camera->actionState[a]) << "action " << a;
        KeyUp(static_cast<int>(k.key));
        EXPECT_EQ(0, lastAnswer);
        for (int a = 0; a < CBaseCamera::ActionCount; ++a)
            EXPECT_EQ(0, camera->actionState[a]) << "action " << a;
    }
}

TEST_F(CameraWindow, RepeatsChangeNothingAndAnyKeyOfAnActionEndsIt)
{
    // Bit 0 is the held flag: 0x80 becomes 0x81 on the press, stays so through repeats and a
    // second key, and goes back to 0x80 on the first release. A counter of presses would still
    // report the action as held.
    auto camera = Make<CFirstPersonCamera>();
    camera->actionState[CameraActionForward] = 0x80; // bits besides bit 0 are left alone
    KeyDown('W', 3);                                  // the first down and two auto-repeats
    EXPECT_EQ(0x81, camera->actionState[CameraActionForward]);
    KeyDown(VK_UP);
    EXPECT_EQ(0x81, camera->actionState[CameraActionForward]);
    KeyUp('W');
    EXPECT_EQ(0x80, camera->actionState[CameraActionForward]) << "ended although the arrow key is still held";
    // Lets go of the second key too, so that no key stays down past the test.
    KeyUp(VK_UP);
}

TEST_F(CameraWindow, WheelKeepsOnlyTheLatestNotchesTruncatedTowardsZero)
{
    // Integer division by 120 drops the rest: 359 gives 2, and -60 gives 0 rather than -1. In the
    // last case 360 is followed by -120 and the result is -1, not 2, because a new wheel message
    // replaces the count.
    const struct
    {
        std::initializer_list<int> deltas;
        int notches;
    } cases[] = {
        { { -240 }, -2 }, { { 60 }, 0 }, { { -60 }, 0 }, { { 120 }, 1 }, { { 359 }, 2 }, { { 360, -120 }, -1 },
    };
    for (const auto& c : cases)
    {
        // No frame is run, so the count is seen as the message left it, before a camera can use it
        // up.
        auto camera = Make<CFirstPersonCamera>();
        for (int delta : c.deltas)
            Wheel(delta);
        EXPECT_EQ(0, lastAnswer);
        EXPECT_EQ(c.notches, camera->wheelNotches) << "after " << *(c.deltas.end() - 1);
    }
}

TEST_F(CameraWindow, CaptureStaysWhileAnyButtonIsHeld)
{
    // The base answers 1 to a press and 0 to a release. The held buttons form a mask, and the
    // capture is given up when the mask reaches 0, not at the first release.
    auto camera = Make<CFirstPersonCamera>();
    Press(Left, 100, 100);
    EXPECT_EQ(1, lastAnswer);
    EXPECT_EQ(hwnd, GetCapture());
    EXPECT_TRUE(camera->leftButtonHeld);
    EXPECT_EQ(CameraButtonLeft, camera->heldButtons);
    EXPECT_EQ(100, camera->lastCursorPos.x) << "a press restarts the cursor tracking";

    Press(Right, 120, 110);
    EXPECT_EQ(CameraButtonLeft | CameraButtonRight, camera->heldButtons);
    EXPECT_EQ(120, camera->lastCursorPos.x);

    // Outside the window: only the capture brings the release here.
    Release(Left, 900, 700);
    EXPECT_EQ(0, lastAnswer);
    EXPECT_FALSE(camera->leftButtonHeld);
    EXPECT_EQ(CameraButtonRight, camera->heldButtons);
    EXPECT_EQ(hwnd, GetCapture());

    // A new button goes down while another is held, so the capture has to pass from one to the
    // next without a gap.
    Press(Middle, 200, 200);
    EXPECT_EQ(CameraButtonRight | CameraButtonMiddle, camera->heldButtons);
    Release(Right, 200, 200);
    EXPECT_EQ(hwnd, GetCapture());
    EXPECT_TRUE(camera->middleButtonHeld);
    Release(Middle, 1000, 800);
    EXPECT_EQ(0, camera->heldButtons);
    EXPECT_FALSE(camera->rightButtonHeld);
    EXPECT_FALSE(camera->middleButtonHeld);
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(CameraWindow, DoubleClicksHoldNothing)
{
    // The model viewer is used here because a double click could also start a drag on its
    // trackballs, which the last check rules out.
    auto camera = Make<CModelViewerCamera>();
    const UINT clicks[] = { WM_LBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_RBUTTONDBLCLK };
    for (UINT message : clicks)
    {
        // Reset for each message, so the 0 expected below proves that this very click reached the
        // camera. SendMessage returns after the window procedure has run, so no pumping is needed.
        lastAnswer = -1;
        SendMessageA(hwnd, message, 0, MAKELPARAM(400, 300));
        EXPECT_EQ(0, lastAnswer);
    }
    EXPECT_EQ(0, camera->heldButtons);
    EXPECT_FALSE(camera->leftButtonHeld || camera->middleButtonHeld || camera->rightButtonHeld);
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_FALSE(camera->modelTrackball.dragging);
}

// ---- the base: placing, lens, clamp box ----

TEST_F(CameraWindow, ConstructionPlacesTheCameraAtTheOriginLookingAlongZ)
{
    // Moves the cursor away from where SetUp left it, so that the tracking position must come from
    // the constructor reading it.
    Move(321, 123);
    auto camera = Make<CFirstPersonCamera>();
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The default lens: a 45 degree field of view, aspect 1, planes at 1 and 1000. Built by the
    // same D3DX calls, the matrices can be compared for exact equality.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 1000.0f);
    EXPECT_EQ(view, camera->viewMatrix);
    EXPECT_EQ(projection, camera->projectionMatrix);
    EXPECT_EQ(321, camera->lastCursorPos.x);
    EXPECT_EQ(123, camera->lastCursorPos.y);
    EXPECT_EQ(at, camera->startLookAtPoint);
    EXPECT_EQ(0.0f, camera->yawAngle);
    EXPECT_EQ(0.0f, camera->pitchAngle);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&camera->inverseView)) << "defined before the first frame";
}

TEST_F(CameraWindow, PlaceCameraTurnsTowardsTheLookAtPoint)
{
    // Yaw is the angle of the sight line about y, from +z towards +x; pitch is negative when
    // looking up. From (2, 3, 4) to (1, 3, 4) the direction is (-1, 0, 0), so yaw is minus a
    // quarter turn and pitch 0.
    const struct
    {
        D3DXVECTOR3 eye, at;
        float yaw, pitch;
    } cases[] = {
        { { 0, 0, 0 }, { 1, 0, 0 }, HalfPi, 0.0f },
        { { 0, 0, 0 }, { 0, 1, 1 }, 0.0f, -D3DX_PI / 4 },
        { { 2, 3, 4 }, { 1, 3, 4 }, -HalfPi, 0.0f },
        { { 1, 1, 1 }, { 1, 0, 2 }, 0.0f, D3DX_PI / 4 },
        // Straight up or down the fixed up vector gives no view of its own.
        { { 0, 0, 0 }, { 0, 1, 0 }, 0.0f, -HalfPi },
        { { 5, 5, 5 }, { 5, -5, 5 }, 0.0f, HalfPi },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "towards " << c.at.x << "," << c.at.y << "," << c.at.z);
        auto camera = Make<CFirstPersonCamera>();
        camera->PlaceCamera(&c.eye, &c.at);
        EXPECT_NEAR(c.yaw, camera->yawAngle, 1e-6f);
        EXPECT_NEAR(c.pitch, camera->pitchAngle, 1e-6f);
        EXPECT_EQ(c.eye, camera->eyePoint);
        EXPECT_EQ(c.eye, camera->startEyePoint);
        EXPECT_EQ(c.at, camera->lookAtPoint);
        EXPECT_EQ(c.at, camera->startLookAtPoint);
        // The view takes the eye to the origin and the look-at point onto +z.
        ASSERT_TRUE(Invertible(camera->viewMatrix));
        D3DXVECTOR3 seen;
        // The look-at point must land on the z axis at its true distance. From (5, 5, 5) to (5,
        // -5, 5) that is (0, 0, 10), even though the sight line is parallel to the up vector.
        const D3DXVECTOR3 sight = c.at - c.eye;
        D3DXVec3TransformCoord(&seen, &c.at, &camera->viewMatrix);
        ExpectNear(D3DXVECTOR3(0, 0, D3DXVec3Length(&sight)), seen);
    }
}

TEST_F(CameraWindow, PlaceCameraWithoutADirectionChangesNothing)
{
    auto camera = Make<CFirstPersonCamera>();
    const D3DXVECTOR3 eye(1, 2, 3), at(4, 2, 3);
    camera->PlaceCamera(&eye, &at);
    // Copied after a valid placement facing +x, where yaw is a quarter turn. A refused call that
    // fell back to the defaults would therefore show as a change.
    const CFirstPersonCamera before = *camera;
    camera->PlaceCamera(&eye, &eye); // an eye on its look-at point faces nowhere
    camera->PlaceCamera(nullptr, &at);
    camera->PlaceCamera(&eye, nullptr);
    EXPECT_EQ(before.viewMatrix, camera->viewMatrix);
    EXPECT_EQ(before.eyePoint, camera->eyePoint);
    EXPECT_EQ(before.lookAtPoint, camera->lookAtPoint);
    EXPECT_EQ(before.startEyePoint, camera->startEyePoint);
    EXPECT_EQ(before.startLookAtPoint, camera->startLookAtPoint);
    EXPECT_EQ(before.yawAngle, camera->yawAngle);
    EXPECT_EQ(before.pitchAngle, camera->pitchAngle);
}

TEST_F(CameraWindow, SetLensRefusesValuesWithoutAFiniteProjection)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The accepted row differs from the default lens in every value, so acceptance is visible.
    // Among the refused rows, an aspect or field of view of 0 and equal planes each lead to a
    // division by zero in the projection.
    const struct
    {
        float fov, aspect, zn, zf;
        bool accepted;
    } cases[] = {
        { D3DX_PI / 3, 800.0f / 600.0f, 0.5f, 100.0f, true },
        { D3DX_PI / 4, inf, 1.0f, 1000.0f, false }, // a window with no height
        { D3DX_PI / 4, nan, 1.0f, 1000.0f, false }, // nor width
        { D3DX_PI / 4, 0.0f, 1.0f, 1000.0f, false },
        { 0.0f, 1.5f, 1.0f, 1000.0f, false },
        { D3DX_PI / 4, 1.5f, 5.0f, 5.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << ", fov " << c.fov);
        auto camera = Make<CFirstPersonCamera>();
        const D3DXMATRIX before = camera->projectionMatrix;
        camera->SetLens(c.fov, c.aspect, c.zn, c.zf);
        D3DXMATRIX expected;
        D3DXMatrixPerspectiveFovLH(&expected, c.fov, c.aspect, c.zn, c.zf);
        // A refused call must leave the matrix and the stored values together as they were: aspect
        // 1 and far plane 1000 from construction. Storing the values without the matrix would let
        // the two drift apart.
        EXPECT_EQ(c.accepted ? expected : before, camera->projectionMatrix);
        EXPECT_EQ(c.accepted ? c.aspect : 1.0f, camera->aspectRatio);
        EXPECT_EQ(c.accepted ? c.zf : 1000.0f, camera->farPlane);
        EXPECT_TRUE(Finite(camera->projectionMatrix));
    }
}

TEST_F(CameraWindow, ClampToBoxAppliesTheUpperBoundLast)
{
    // Raising to the lower bound comes first, then cutting to the upper. With x bounds 2 and 1, an
    // x of -5 goes to 2 and then to 1, and an x of 5 goes straight to 1, so an inverted box gives
    // its upper bound.
    const struct
    {
        D3DXVECTOR3 low, high, point, clamped;
    } cases[] = {
        { { -1, -1, -1 }, { 1, 1, 1 }, { 2, -3, 0.5f }, { 1, -1, 0.5f } },
        { { -1, -1, -1 }, { 1, 1, 1 }, { -1, 1, 0 }, { -1, 1, 0 } },
        { { 2, 0, 0 }, { 1, 1, 1 }, { 5, 0.5f, 0.5f }, { 1, 0.5f, 0.5f } }, // inverted on x: the upper bound
        { { 2, 0, 0 }, { 1, 1, 1 }, { -5, 0.5f, 0.5f }, { 1, 0.5f, 0.5f } },
    };
    auto camera = Make<CFirstPersonCamera>();
    for (const auto& c : cases)
    {
        camera->boxMin = c.low;
        camera->boxMax = c.high;
        D3DXVECTOR3 p = c.point;
        camera->ClampToBox(&p);
        EXPECT_EQ(c.clamped, p);
    }
}

// ---- the base through the first-person camera: velocity and cursor ----

TEST_F(CameraWindow, HeldKeysGiveAVelocityOfTheMoveSpeed)
{
    // The direction is normalised before it is scaled to the move speed of 5, so diagonals are no
    // faster: 3.5355 on each of two axes, 2.8868 on each of three.
    const float d2 = 5.0f / std::sqrt(2.0f), d3 = 5.0f / std::sqrt(3.0f);
    const struct
    {
        std::initializer_list<int> keys;
        bool vertical;
        D3DXVECTOR3 velocity;
    } cases[] = {
        { { 'W', 'D' }, true, { d2, 0, d2 } }, // (3.5355, 0, 3.5355)
        { { 'E' }, false, { 0, 0, 0 } },
        { { 'Q' }, false, { 0, 0, 0 } },
        { { 'E' }, true, { 0, 5, 0 } },
        { { 'W', 'S' }, true, { 0, 0, 0 } },
        { { VK_LEFT, VK_DOWN, VK_NEXT }, true, { -d3, -d3, -d3 } },
        { { 'A', 'E', 'W' }, false, { -d2, 0, d2 } },
    };
    for (const auto& c : cases)
    {
        // With vertical movement off, the up and down keys drop out before the normalising: A, E
        // and W give two components of 3.5355, not 2.8868. W with S cancels to a zero vector,
        // which must stay zero instead of being divided by its length.
        auto camera = Make<CFirstPersonCamera>();
        camera->verticalMovementEnabled = c.vertical;
        for (int key : c.keys)
            KeyDown(key);
        Frame(*camera, 50);
        ExpectNear(c.velocity, camera->velocity);
        // Released before the next row, whose camera would otherwise receive auto-repeats of a key
        // still held.
        for (int key : c.keys)
            KeyUp(key);
    }
    EXPECT_NEAR(3.5355f, d2, 1e-4f);
}

TEST_F(CameraWindow, CoastingRunsDownLinearlyThenStops)
{
    // While keys are held each frame sets the full velocity and refills the coasting time; after
    // the release the velocity falls by a fixed amount per second. Here 3.5355 on an axis over
    // 0.25 s loses 14.142 per second.
    auto camera = Make<CFirstPersonCamera>();
    camera->coastEnabled = true;
    KeyDown('W');
    KeyDown('D');
    Frame(*camera, 50);
    const D3DXVECTOR3 keyed = camera->velocity;
    const D3DXVECTOR3 deceleration = keyed / 0.25f;
    EXPECT_EQ(0.25f, camera->coastTimeLeft);
    EXPECT_EQ(deceleration, camera->coastDeceleration);
    KeyUp('W');
    KeyUp('D');

    // Follows the camera's subtractions with the same deltas, so the result can be compared bit
    // for bit; the closed form of 60 % is near but not equal.
    D3DXVECTOR3 expected = keyed;
    for (int i = 0; i < 2; ++i)
        expected -= deceleration * Frame(*camera, 50);
    EXPECT_EQ(expected, camera->velocity);
    ExpectNear(keyed * 0.6f, camera->velocity); // 60 % after 0.1 s

    // A frame of no time changes nothing, and no NaN comes of it.
    const D3DXVECTOR3 eye = camera->eyePoint;
    // A repeated counter value makes a delta of 0. It must neither use up coasting time nor change
    // the velocity: 0.25 s less two frames of 0.05 s leaves 0.15 s.
    Frame(*camera, 0);
    EXPECT_EQ(expected, camera->velocity);
    EXPECT_NEAR(0.15f, camera->coastTimeLeft, 1e-6f);
    EXPECT_EQ(eye, camera->eyePoint);
    EXPECT_TRUE(Finite(camera->viewMatrix));

    // A frame longer than the time left takes its full share: backwards.
    expected -= deceleration * Frame(*camera, 200);
    EXPECT_EQ(expected, camera->velocity);
    ExpectNear(keyed * -0.2f, camera->velocity);
    EXPECT_LE(camera->coastTimeLeft, 0.0f);

    Frame(*camera, 50);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), camera->velocity);
}

TEST_F(CameraWindow, WithoutACoastingTimeTheCameraStopsAtOnce)
{
    auto camera = Make<CFirstPersonCamera>();
    camera->coastEnabled = true;
    // Coasting is on but lasts no time, so dividing the velocity by the duration would give
    // infinity. The deceleration has to stay 0 and the release has to stop the camera in the next
    // frame.
    camera->coastDuration = 0.0f;
    KeyDown('W');
    Frame(*camera, 50);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 5), camera->velocity);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), camera->coastDeceleration) << "no division by the zero time";
    KeyUp('W');
    Frame(*camera, 50);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), camera->velocity);
}

TEST_F(CameraWindow, CursorMovementIsSmoothedAndTurnsOnlyWhileAButtonIsHeld)
{
    auto camera = Make<CFirstPersonCamera>();
    Press(Left, 400, 300);
    // Each frame keeps half of the old smoothed movement and adds half of the new 10 pixels: 5,
    // then 7.5, then 8.75. At 0.01 radians a pixel the yaw adds up to 0.05 + 0.075 + 0.0875 =
    // 0.2125.
    float smoothed = 0.0f, yaw = 0.0f;
    const float sequence[] = { 5.0f, 7.5f, 8.75f };
    for (int i = 1; i <= 3; ++i)
    {
        Move(400 + 10 * i, 300);
        Frame(*camera, 20);
        smoothed = smoothed * (1.0f - 1.0f / 2.0f) + 10.0f * (1.0f / 2.0f);
        yaw += smoothed * 0.01f;
        EXPECT_EQ(smoothed, camera->smoothedMouseDelta.x);
        EXPECT_EQ(sequence[i - 1], camera->smoothedMouseDelta.x);
        EXPECT_EQ(0.0f, camera->smoothedMouseDelta.y);
        EXPECT_EQ(smoothed * 0.01f, camera->rotationVelocity.x);
        EXPECT_NEAR(yaw, camera->yawAngle, 1e-6f);
        if (i == 1)
        {
            EXPECT_FLOAT_EQ(0.05f, camera->rotationVelocity.x);
        }
    }
    EXPECT_EQ(0.0f, camera->pitchAngle);
    Release(Left, 430, 300);

    // 100 pixels, then still: smoothing delays the turn but keeps its size.
    auto still = Make<CFirstPersonCamera>();
    // The press restarts the tracking at (100, 300), so the jump from the previous drag's end does
    // not count as movement.
    Press(Right, 100, 300);
    Move(200, 300);
    for (int i = 0; i < 40; ++i)
        Frame(*still, 20);
    EXPECT_NEAR(1.0f, still->yawAngle, 1e-5f);
    Release(Right, 200, 300);
    // A large movement with no button down, followed by a frame: the yaw must stay where the drag
    // left it.
    Move(700, 100);
    Frame(*still, 20);
    EXPECT_NEAR(1.0f, still->yawAngle, 1e-5f) << "no button, no turn";
}

TEST_F(CameraWindow, WithoutSmoothingFramesEachSampleStandsAlone)
{
    auto camera = Make<CFirstPersonCamera>();
    // The weight of a new sample is one over the frame count, so 0 needs its own path. The
    // movement (10, -4) is then taken whole, giving yaw 0.1 and pitch -0.04.
    camera->smoothingFrames = 0.0f;
    Press(Left, 400, 300);
    Move(410, 296);
    Frame(*camera, 20);
    EXPECT_EQ(D3DXVECTOR2(10, -4), camera->smoothedMouseDelta);
    EXPECT_FLOAT_EQ(0.1f, camera->yawAngle);
    EXPECT_FLOAT_EQ(-0.04f, camera->pitchAngle);
    EXPECT_TRUE(Finite(camera->viewMatrix));
    Release(Left, 410, 296);
}

TEST_F(CameraWindow, PitchStopsAtAQuarterTurnWhileYawKeepsGrowing)
{
    auto camera = Make<CFirstPersonCamera>();
    // One drag covers all three moves, so the button stays held and each move is measured from the
    // last cursor position.
    Press(Left, 400, 300);
    Move(400, 1000); // downwards, outside the window: the capture keeps it coming
    // 700 pixels down ask for 7 radians. The pitch is held at the float nearest a quarter turn,
    // which is why the limit can be compared exactly.
    for (int i = 0; i < 30; ++i)
        Frame(*camera, 20);
    EXPECT_EQ(1.5707964f, camera->pitchAngle);
    EXPECT_LT(camera->lookAtPoint.y, camera->eyePoint.y) << "a positive pitch looks down";

    // 2500 pixels up ask for 25 radians the other way, so the pitch crosses from one limit to the
    // other.
    Move(400, -1500);
    for (int i = 0; i < 30; ++i)
        Frame(*camera, 20);
    EXPECT_EQ(-1.5707964f, camera->pitchAngle);
    EXPECT_GT(camera->lookAtPoint.y, camera->eyePoint.y);

    // 1000 pixels sideways give 10 radians, more than a full turn of 6.283, and the yaw keeps the
    // plain sum. The pitch must not leave its limit meanwhile.
    Move(1400, -1500);
    for (int i = 0; i < 40; ++i)
        Frame(*camera, 20);
    EXPECT_NEAR(10.0f, camera->yawAngle, 1e-4f) << "past two pi, not wrapped";
    EXPECT_EQ(-1.5707964f, camera->pitchAngle);
    Release(Left, 1400, -1500);

    EXPECT_TRUE(Finite(camera->viewMatrix));
    D3DXMATRIX product;
    // At the limit the view is at its most degenerate, so its rotation times the camera's stored
    // inverse must still give the identity.
    D3DXMatrixMultiply(&product, &camera->viewMatrix, &camera->inverseView);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectRotationNear(identity, product);
}

TEST_F(CameraWindow, LookingUpTheFirstPersonCameraWalksLevel)
{
    // Tilted up by 45 degrees, a second of walking is the step (0, 0, 5) turned to (0, 3.5355,
    // 3.5355). With vertical movement off the height is then dropped, which leaves 3.5355 forward
    // and not 5.
    auto camera = Make<CFirstPersonCamera>();
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 1, 1);
    camera->PlaceCamera(&eye, &at);
    camera->verticalMovementEnabled = false;
    KeyDown('W');
    Frame(*camera, 1000);
    KeyUp('W');

    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, -D3DX_PI / 4, 0.0f);
    const D3DXVECTOR3 step(0, 0, 5), ahead(0, 0, 1);
    D3DXVECTOR3 moved, lookAhead;
    D3DXVec3TransformCoord(&moved, &step, &rotation);
    D3DXVec3TransformCoord(&lookAhead, &ahead, &rotation);
    // The height is taken out after the rotation, as the camera does it. The look-at point keeps
    // its height, since it is the new eye plus the tilted direction.
    moved.y = 0.0f;
    EXPECT_EQ(0.0f, camera->eyePoint.y);
    EXPECT_NEAR(3.5355f, camera->eyePoint.z, 1e-4f);
    ExpectNear(moved, camera->eyePoint);
    // Gives about (0, 0.7071, 4.2426): the camera moves level but still looks up.
    ExpectNear(moved + lookAhead, camera->lookAtPoint);
    EXPECT_NEAR(-D3DX_PI / 4, camera->pitchAngle, 1e-6f);
}

TEST_F(CameraWindow, HomeHeldStartsEveryFrameFromTheStartPlace)
{
    // The start place differs from the constructor's default, so the reset has to go back to what
    // PlaceCamera stored.
    auto camera = Make<CFirstPersonCamera>();
    const D3DXVECTOR3 eye(1, 0, 0), at(1, 0, 2);
    camera->PlaceCamera(&eye, &at);
    KeyDown('W');
    Frame(*camera, 1000);
    ExpectNear(D3DXVECTOR3(1, 0, 5), camera->eyePoint);

    KeyDown(VK_HOME);
    // Each frame resets first and moves afterwards: z goes back to 0 and then forward by 5 x 0.5
    // s. A reset that acted once per key press would give 5 in the second round.
    for (int i = 0; i < 2; ++i)
    {
        Frame(*camera, 500);
        ExpectNear(D3DXVECTOR3(1, 0, 2.5f), camera->eyePoint);
    }
    KeyUp('W');
    Frame(*camera, 500);
    EXPECT_EQ(eye, camera->eyePoint);
    EXPECT_EQ(0.0f, camera->yawAngle);
    KeyUp(VK_HOME);
}

// ---- the model viewer ----

TEST_F(CameraWindow, ModelViewerStartsWithItsTrackballsOnTheWindow)
{
    // The trackballs take their size from the foreground window, which is why the camera has to be
    // made after SetUp has shown the window.
    auto camera = Make<CModelViewerCamera>();
    EXPECT_FALSE(camera->keyMovementEnabled);
    EXPECT_EQ(5.0f, camera->orbitRadius);
    EXPECT_EQ(1.0f, camera->minRadius);
    EXPECT_EQ(FLT_MAX, camera->maxRadius);
    EXPECT_EQ(CameraButtonLeft, camera->modelButton);
    EXPECT_EQ(CameraButtonWheel, camera->zoomButton);
    EXPECT_EQ(CameraButtonRight, camera->orbitButton);
    for (const CVirtualTrackball* ball : { &camera->modelTrackball, &camera->orbitTrackball })
    {
        EXPECT_EQ(800, ball->windowWidth);
        EXPECT_EQ(600, ball->windowHeight);
        EXPECT_EQ(0.9f, ball->ballRadius);
    }
    // The trackball's matrix must keep a 16-byte boundary even as a member of a camera made on the
    // heap.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(&camera->modelTrackball.rotationMatrix) % 16);
}

TEST_F(CameraWindow, WheelSetsTheOrbitRadiusWithinItsLimits)
{
    // One notch changes the radius by a tenth: 120 gives 5 - 0.5 = 4.5. Three notches back would
    // give 6.5 and stop at the upper limit of 6, and half a notch counts as none.
    const struct
    {
        int delta;
        float maxRadius, radius;
    } cases[] = {
        { 120, FLT_MAX, 4.5f }, { -120, FLT_MAX, 5.5f }, { 1800, FLT_MAX, 1.0f }, // 15 notches: 1, not -2.5
        { -360, 6.0f, 6.0f },   { 360, FLT_MAX, 3.5f },  { 60, FLT_MAX, 5.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta);
        auto camera = Make<CModelViewerCamera>();
        camera->maxRadius = c.maxRadius;
        Wheel(c.delta);
        Frame(*camera, 20);
        // Repeats the camera's arithmetic in the same order, with the upper limit first and the
        // lower one last, so the comparison can be exact.
        float expected = 5.0f - static_cast<float>(c.delta / 120) * 5.0f * 0.1f;
        expected = std::max(std::min(expected, c.maxRadius), 1.0f);
        EXPECT_EQ(expected, camera->orbitRadius);
        EXPECT_FLOAT_EQ(c.radius, camera->orbitRadius);
        EXPECT_EQ(0, camera->wheelNotches);
        const D3DXVECTOR3 sight = camera->lookAtPoint - camera->eyePoint;
        EXPECT_NEAR(c.radius, D3DXVec3Length(&sight), 1e-5f);
        // The notches must be used up by the frame before; otherwise 4.5 would shrink on to 4.05
        // without any wheel movement.
        Frame(*camera, 20);
        EXPECT_EQ(expected, camera->orbitRadius) << "the notches act once";
    }

    // Each notch takes a tenth of the distance as it is then.
    auto camera = Make<CModelViewerCamera>();
    // 5, 4.5, 4.05, 3.645: the step shrinks with the distance. Three notches in one message give
    // 3.5 instead, because they all use the distance at the start of the frame.
    float expected = 5.0f;
    for (int i = 0; i < 3; ++i)
    {
        Wheel(120);
        Frame(*camera, 20);
        expected -= 1.0f * expected * 0.1f;
        EXPECT_EQ(expected, camera->orbitRadius);
    }
    EXPECT_NEAR(3.645f, camera->orbitRadius, 1e-5f);
}

TEST_F(CameraWindow, WheelDoesNotZoomForAnotherZoomButton)
{
    auto camera = Make<CModelViewerCamera>();
    // The wheel no longer zooms, yet the frame still clears the notches; otherwise they would act
    // later if the zoom went back to the wheel.
    camera->zoomButton = CameraButtonMiddle;
    Wheel(240);
    Frame(*camera, 20);
    EXPECT_EQ(5.0f, camera->orbitRadius);
    EXPECT_EQ(0, camera->wheelNotches);
}

TEST_F(CameraWindow, ALeftDragTurnsOnlyTheModel)
{
    // With the view still unturned, a rotation in view space and one in world space are the same,
    // and a mix-up of the two would pass unseen.
    auto camera = Make<CModelViewerCamera>();
    // From an orbited eye, so that the view's turn shows in the result.
    Press(Right, 400, 300);
    Move(460, 340);
    Frame(*camera, 20);
    Release(Right, 460, 340);
    // One more frame after the release, so that the recorded view and world are at rest before the
    // left drag starts.
    Frame(*camera, 20);
    const D3DXMATRIX view = camera->viewMatrix;
    const D3DXMATRIX before = camera->worldMatrix;
    const D3DXVECTOR3 eye = camera->eyePoint;

    Press(Left, 400, 300);
    EXPECT_EQ(0, lastAnswer) << "the model viewer answers 0 for presses too";
    EXPECT_EQ(hwnd, GetCapture());
    Move(500, 250);
    Frame(*camera, 20);
    EXPECT_EQ(view, camera->viewMatrix);
    EXPECT_EQ(eye, camera->eyePoint);

    // The drag's rotation, measured in view space, carried into the world.
    D3DXMATRIX inverseView, expected;
    D3DXMatrixInverse(&inverseView, nullptr, &view);
    // Only the turn of the view matters here; its translation would shift the model instead of
    // rotating it.
    inverseView._41 = inverseView._42 = inverseView._43 = 0.0f;
    const D3DXMATRIX turn = DragRotation(400, 300, 500, 250);
    // Row vectors apply matrices from left to right: the model's earlier turn, into view space,
    // the drag, then back into world space. Another order gives another rotation.
    D3DXMatrixMultiply(&expected, &view, &turn);
    D3DXMatrixMultiply(&expected, &expected, &inverseView);
    D3DXMatrixMultiply(&expected, &before, &expected);
    ExpectRotationNear(expected, camera->worldMatrix);
    // The pivot is at its default here, so the world matrix's translation is the look-at point
    // itself.
    ExpectNear(camera->lookAtPoint, D3DXVECTOR3(camera->worldMatrix._41, camera->worldMatrix._42,
                                                camera->worldMatrix._43));
    EXPECT_FALSE(D3DXMatrixIsIdentity(&camera->worldMatrix));

    // Released, the turn stays and nothing more is appended.
    Release(Left, 500, 250);
    const D3DXMATRIX world = camera->worldMatrix;
    // A frame without a drag must add no turn; appending the ball's rotation again would keep the
    // model spinning.
    Frame(*camera, 20);
    ExpectRotationNear(world, camera->worldMatrix);
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(CameraWindow, ARightDragMovesOnlyTheEyeOnItsSphere)
{
    auto camera = Make<CModelViewerCamera>();
    // A first frame brings the world matrix up to date, so the comparison after the drag shows the
    // drag's effect alone.
    Frame(*camera, 20);
    const D3DXMATRIX world = camera->worldMatrix;
    const D3DXMATRIX view = camera->viewMatrix;
    const D3DXVECTOR3 lookAt = camera->lookAtPoint;

    Press(Right, 400, 300);
    Move(500, 300);
    Frame(*camera, 20);
    Release(Right, 500, 300);

    D3DXMATRIX cameraRotation;
    const D3DXMATRIX orbit = DragRotation(400, 300, 500, 300);
    // The ball's rotation belongs to the view, so the camera itself turns by the inverse. The eye
    // then sits 5 units back from the look-at point along the turned sight line.
    D3DXMatrixInverse(&cameraRotation, nullptr, &orbit);
    const D3DXVECTOR3 localAhead(0, 0, 1);
    D3DXVECTOR3 ahead;
    D3DXVec3TransformCoord(&ahead, &localAhead, &cameraRotation);
    ExpectNear(lookAt - ahead * 5.0f, camera->eyePoint);
    const D3DXVECTOR3 sight = camera->lookAtPoint - camera->eyePoint;
    EXPECT_NEAR(5.0f, D3DXVec3Length(&sight), 1e-5f);
    EXPECT_EQ(lookAt, camera->lookAtPoint);
    EXPECT_NE(view, camera->viewMatrix);
    ExpectRotationNear(world, camera->worldMatrix);
    EXPECT_FALSE(camera->modelTrackball.dragging);
}

TEST_F(CameraWindow, OneButtonForBothBallsDragsBoth)
{
    // Both buttons set to the same value must not shut each other out: one press starts both balls
    // and one release ends both.
    auto camera = Make<CModelViewerCamera>();
    camera->orbitButton = CameraButtonLeft;
    Press(Left, 400, 300);
    EXPECT_TRUE(camera->modelTrackball.dragging);
    EXPECT_TRUE(camera->orbitTrackball.dragging);
    Move(450, 330);
    // Exact equality holds because both balls have the same size and radius and see the same
    // points. No frame is needed, as the rotation changes with the message.
    EXPECT_EQ(camera->modelTrackball.currentRotation, camera->orbitTrackball.currentRotation);
    EXPECT_FALSE(D3DXQuaternionIsIdentity(&camera->orbitTrackball.currentRotation));
    Release(Left, 450, 330);
    EXPECT_FALSE(camera->modelTrackball.dragging);
    EXPECT_FALSE(camera->orbitTrackball.dragging);
}

TEST_F(CameraWindow, HomeTurnsTheModelBackAndTheBallsSpanTheWindow)
{
    // Turns the model and zooms to 4.5 first, so that every value the reset brings back has really
    // changed before it.
    auto camera = Make<CModelViewerCamera>();
    KeyDown('W'); // the movement keys do not move the model viewer by default
    Press(Left, 400, 300);
    Move(520, 380);
    Frame(*camera, 20);
    Release(Left, 520, 380);
    Wheel(120);
    Frame(*camera, 20);
    EXPECT_EQ(4.5f, camera->orbitRadius);
    EXPECT_FALSE(D3DXMatrixIsIdentity(&camera->worldMatrix));
    const D3DXVECTOR3 lookAt = camera->lookAtPoint;

    // The reset returns the radius to 5 and the model to no turn. W is still down in this frame,
    // and the look-at point must stay where it was.
    KeyDown(VK_HOME);
    Frame(*camera, 20);
    KeyUp(VK_HOME);
    KeyUp('W');
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectRotationNear(identity, camera->worldMatrix);
    EXPECT_EQ(5.0f, camera->orbitRadius);
    EXPECT_EQ(lookAt, camera->lookAtPoint);
    for (const CVirtualTrackball* ball : { &camera->modelTrackball, &camera->orbitTrackball })
    {
        // A reset gives the balls radius 1.0, not the 0.9 they had after construction, so the same
        // drag turns them by a different amount afterwards.
        EXPECT_EQ(1.0f, ball->ballRadius);
        EXPECT_EQ(800, ball->windowWidth);
        EXPECT_EQ(600, ball->windowHeight);
        EXPECT_TRUE(D3DXQuaternionIsIdentity(&ball->currentRotation));
    }
}

TEST_F(CameraWindow, EmptyWindowAndZeroOrbitKeepTheMatricesFinite)
{
    // A minimised window in the foreground while the camera is built.
    HWND empty = CreateWindowExA(0, "Camera Test", "Empty", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(empty, nullptr);
    ShowWindow(empty, SW_MINIMIZE);
    SetForegroundWindow(empty);
    RECT rc;
    // Makes sure that the foreground window really has no width; without that, the positive sizes
    // checked below would prove nothing about an empty window.
    ASSERT_TRUE(GetClientRect(GetForegroundWindow(), &rc));
    ASSERT_EQ(0, rc.right);
    auto camera = Make<CModelViewerCamera>();
    EXPECT_GT(camera->modelTrackball.windowWidth, 0);
    EXPECT_GT(camera->orbitTrackball.windowHeight, 0);
    // The test window has to be in the foreground again, or the presses below would not go to it.
    DestroyWindow(empty);
    SetForegroundWindow(hwnd);

    // The owner hands the trackballs the empty size of a minimised window.
    camera->modelTrackball.SetBallExtent(0, 0, 0.9f);
    camera->orbitTrackball.SetBallExtent(0, 0, 0.9f);
    // Both balls are dragged at once, so the view and the world each pass through a ball whose
    // extent is 0 by 0.
    Press(Left, 400, 300);
    Press(Right, 400, 300);
    Move(430, 350);
    Frame(*camera, 20);
    Release(Right, 430, 350);
    Release(Left, 430, 350);
    EXPECT_TRUE(Finite(camera->viewMatrix));
    EXPECT_TRUE(Finite(camera->worldMatrix));

    // No lower limit: the eye reaches the look-at point, the view stays whole.
    camera->minRadius = 0.0f;
    Wheel(1800);
    Frame(*camera, 20);
    EXPECT_EQ(0.0f, camera->orbitRadius);
    EXPECT_EQ(camera->lookAtPoint, camera->eyePoint);
    EXPECT_TRUE(Invertible(camera->viewMatrix));
    EXPECT_TRUE(Finite(camera->worldMatrix));
    EXPECT_TRUE(Finite(camera->modelOrientation));
}

TEST_F(CameraWindow, AnOrbitTooLargeToMeasureKeepsTheModelWhole)
{
    auto camera = Make<CModelViewerCamera>();
    // The left button stays down through the whole zoom, so one drag spans the frames near the
    // model and those too far away to measure.
    Press(Left, 400, 300);
    Move(470, 340);
    Frame(*camera, 20);
    for (int i = 0; i < 30; ++i) // far towards the user, up to the upper limit
    {
        // 32760 is 273 notches, the most whole ones a signed 16-bit delta holds. Each frame
        // multiplies the radius by 28.3, and thirty of them go past the largest float, so the
        // upper limit has to catch the overflow.
        Wheel(-32760);
        Frame(*camera, 20);
    }
    EXPECT_EQ(FLT_MAX, camera->orbitRadius);
    Move(350, 250); // the model turns on while the view cannot measure it
    Frame(*camera, 20);
    Release(Left, 350, 250);
    Wheel(32760);
    Frame(*camera, 20);
    EXPECT_EQ(1.0f, camera->orbitRadius);

    // Back near the model, the whole drag shows, and the turn is a rotation.
    D3DXMATRIX inverseView, expected;
    D3DXMatrixInverse(&inverseView, nullptr, &camera->viewMatrix);
    inverseView._41 = inverseView._42 = inverseView._43 = 0.0f;
    // A drag is measured from its press point, so the stop at (470, 340) leaves no trace, and the
    // model must show the turn from (400, 300) to (350, 250) in one piece.
    const D3DXMATRIX turn = DragRotation(400, 300, 350, 250);
    D3DXMatrixMultiply(&expected, &camera->viewMatrix, &turn);
    D3DXMatrixMultiply(&expected, &expected, &inverseView);
    ExpectRotationNear(expected, camera->worldMatrix);
    // A determinant of 1 rules out any scale or mirroring picked up while the view could not be
    // used.
    EXPECT_NEAR(1.0f, D3DXMatrixDeterminant(&camera->worldMatrix), 1e-5f);
}

TEST_F(CameraWindow, ThePivotLandsOnTheLookAtPointAndTheBoxHoldsIt)
{
    auto viewer = Make<CModelViewerCamera>();
    const D3DXVECTOR3 eye(0, 0, -5), origin(0, 0, 0);
    viewer->PlaceCamera(&eye, &origin);
    // Away from the model's origin, so the world matrix has to move the turned pivot back onto the
    // look-at point; a plain translation to that point would miss it.
    viewer->modelPivot = D3DXVECTOR3(1, 2, 3);
    Press(Left, 400, 300);
    Move(430, 280);
    Frame(*viewer, 20);
    Release(Left, 430, 280);
    D3DXVECTOR3 pivot;
    D3DXVec3TransformCoord(&pivot, &viewer->modelPivot, &viewer->worldMatrix);
    ExpectNear(viewer->lookAtPoint, pivot);

    // With keys on, the look-at point moves and stays in the box.
    viewer->keyMovementEnabled = true;
    viewer->boxClampEnabled = true;
    KeyDown('W');
    // A second of W moves the look-at point 5 units along z, and the box cuts that to 1. In the
    // model viewer it is the look-at point that the box holds.
    Frame(*viewer, 1000);
    KeyUp('W');
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1), viewer->lookAtPoint);

    auto walker = Make<CFirstPersonCamera>();
    walker->boxClampEnabled = true;
    walker->boxMax = D3DXVECTOR3(1, 1, 2);
    KeyDown('W');
    Frame(*walker, 1000);
    KeyUp('W');
    // The walker would reach z = 5 and is held at 2. Here the box holds the eye, and the look-at
    // point one unit ahead may lie outside it.
    EXPECT_EQ(D3DXVECTOR3(0, 0, 2), walker->eyePoint);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 3), walker->lookAtPoint);
}

TEST_F(CameraWindow, RecentringPutsTheCursorInTheDesktopsMiddle)
{
    auto camera = Make<CFirstPersonCamera>();
    camera->recentreCursor = true;
    RECT desktop;
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    const POINT centre = { (desktop.right - desktop.left) / 2, (desktop.bottom - desktop.top) / 2 };
    Press(Left, 400, 300);
    Move(410, 300);
    // The 10 pixels are measured before the cursor is put back, so the smoothed movement is 5 as
    // without recentring.
    Frame(*camera, 20);
    // Delivers the move message that the jump itself causes, so the next frame would see it if the
    // camera counted it.
    Pump();
    EXPECT_EQ(5.0f, camera->smoothedMouseDelta.x);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(centre.x, cursor.x);
    EXPECT_EQ(centre.y, cursor.y);
    EXPECT_EQ(centre.x, camera->lastCursorPos.x);
    // With the middle stored as the last position the new sample is 0, and smoothing halves 5 to
    // 2.5.
    Frame(*camera, 20);
    EXPECT_EQ(2.5f, camera->smoothedMouseDelta.x) << "the jump to the middle is no movement";
    Release(Left, centre.x, centre.y);
}

} // namespace
