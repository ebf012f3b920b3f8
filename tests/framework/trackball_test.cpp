// The virtual trackball, driven by the window messages the platform makes
// from scripted mouse input (so the button flags are the real key state),
// checked against values worked out here from the ball's formulas.
#include "trackball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "test_window.h"

namespace {

// Built during static initialisation, before any window exists.
CVirtualTrackball staticTrackball;

// The trackball the test window hands its messages to, and what it answered.
CVirtualTrackball* target = nullptr;
// Inject pumps every message it causes before it returns, so after a Press, Move or Release these
// two hold the last mouse message that arrived and the ball's answer to it.
BOOL lastAnswer = FALSE;
UINT lastMessage = 0;

// The ball's answer is only recorded. Every message still goes to DefWindowProcA, whose reply to
// WM_NCCREATE is what lets the window be created at all.
LRESULT CALLBACK Forward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // CreateWindowExA and DestroyWindow call this procedure directly, at times when no ball is
    // set, hence the null check.
    if (target != nullptr && message >= WM_MOUSEFIRST && message <= WM_MOUSELAST)
    {
        lastMessage = message;
        lastAnswer = target->HandleMouseMessage(hwnd, message, wParam, lParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const auto Projected = velpin::test::ExpectedBallPoint;

// Start rotation followed by the arc from one ball point to the other.
D3DXQUATERNION Turned(const D3DXQUATERNION& start, const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    const D3DXQUATERNION arc = velpin::test::ExpectedArc(from, to);
    D3DXQUATERNION q;
    // D3DXQuaternionMultiply applies its second argument first in reading order: the result turns
    // by start and then by arc. Swapping the two gives another rotation as soon as start is not
    // the identity.
    D3DXQuaternionMultiply(&q, &start, &arc);
    return q;
}

const auto Finite = velpin::test::FiniteMatrix;

// Compares component by component, so a quaternion and its negation count as different although
// they turn alike. The tolerance absorbs rounding from the multiplication.
void ExpectNear(const D3DXQUATERNION& expected, const D3DXQUATERNION& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-6f);
    EXPECT_NEAR(expected.y, actual.y, 1e-6f);
    EXPECT_NEAR(expected.z, actual.z, 1e-6f);
    EXPECT_NEAR(expected.w, actual.w, 1e-6f);
}

class TrackballWindow : public velpin::test::InputWindowTest
{
protected:
    // Once for the suite: the class outlives each test's window, and registering the same name a
    // second time would fail.
    static void SetUpTestSuite() { ASSERT_TRUE(velpin::test::RegisterTestWindowClass("Trackball Test", Forward)); }
    void SetUp() override
    {
        hwnd = velpin::test::OpenTestWindow("Trackball Test", 0, 0, 800, 600);
        ASSERT_NE(hwnd, nullptr);
        // Must come before the ball is built, because the ball takes its extent from the
        // foreground window. The expected values below rely on 800 x 600.
        SetForegroundWindow(hwnd);
        ball = std::make_unique<CVirtualTrackball>();
        target = ball.get();
        Pump();
    }
    void TearDown() override
    {
        // Cleared first, so that messages sent during destruction no longer reach the ball, and no
        // pointer is left behind when the fixture frees it.
        target = nullptr;
        DestroyWindow(hwnd);
        Pump();
    }

    HWND hwnd = nullptr;
    std::unique_ptr<CVirtualTrackball> ball;
};

TEST(Trackball, StartsFromAPositiveExtentWhenBuiltBeforeAnyWindow)
{
    EXPECT_EQ(CVirtualTrackball::DefaultWidth, staticTrackball.windowWidth);
    EXPECT_EQ(CVirtualTrackball::DefaultHeight, staticTrackball.windowHeight);
    EXPECT_EQ(0.9f, staticTrackball.ballRadius);
    EXPECT_EQ(1.0f, staticTrackball.panRadius);
    EXPECT_FALSE(staticTrackball.dragging);
    EXPECT_TRUE(D3DXMatrixIsIdentity(staticTrackball.BuildRotationMatrix()));
    EXPECT_TRUE(D3DXMatrixIsIdentity(staticTrackball.PanZoomMatrix()));
    EXPECT_EQ(0, staticTrackball.lastMouseX);
    EXPECT_EQ(0, staticTrackball.lastMouseY);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), staticTrackball.dragStartPoint);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 0), staticTrackball.dragCurrentPoint);
}

TEST(Trackball, MessagesBeforeAnyExtentGiveFiniteMatrices)
{
    // Works on a copy, so the static ball keeps its initial state whichever test runs first.
    CVirtualTrackball ball = staticTrackball;
    // The order matters for the last check: left-button messages do not touch lastMouseX, so the
    // 90 expected there was stored by the middle-button move.
    const UINT presses[] = { WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_LBUTTONDOWN };
    const WPARAM held[] = { MK_RBUTTON, MK_MBUTTON, MK_LBUTTON };
    for (int i = 0; i < 3; ++i)
    {
        ball.HandleMouseMessage(nullptr, presses[i], held[i], MAKELPARAM(3, 4));
        // The high word 65500 is read as signed: 65500 - 65536 = -36, a position above the client
        // area.
        ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, held[i], MAKELPARAM(70, 65500));
    }
    EXPECT_TRUE(Finite(*ball.PanZoomMatrix()));
    EXPECT_TRUE(Finite(*ball.BuildRotationMatrix()));

    // An owner that puts a zero extent: steps are skipped, nothing turns NaN.
    ball.SetBallExtent(0, 0, 0.0f);
    for (int i = 0; i < 3; ++i)
    {
        ball.HandleMouseMessage(nullptr, presses[i], held[i], MAKELPARAM(3, 4));
        ball.HandleMouseMessage(nullptr, WM_MOUSEMOVE, held[i], MAKELPARAM(90, 10));
    }
    EXPECT_TRUE(Finite(*ball.PanZoomMatrix()));
    EXPECT_TRUE(Finite(*ball.BuildRotationMatrix()));
    EXPECT_EQ(90, ball.lastMouseX) << "the position still follows the cursor";
}

TEST(Trackball, KeepsItsMatricesAligned)
{
    EXPECT_EQ(16u, alignof(CVirtualTrackball));
    auto heap = std::make_unique<CVirtualTrackball>();
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(&heap->rotationMatrix) % 16);
}

TEST_F(TrackballWindow, TakesTheForegroundWindowsClientSize)
{
    EXPECT_EQ(800, ball->windowWidth);
    EXPECT_EQ(600, ball->windowHeight);
    EXPECT_EQ(0.9f, ball->ballRadius);
}

TEST_F(TrackballWindow, ProjectsOntoTheBallAndItsRim)
{
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1), ball->ProjectToBall(400, 300));
    // The ball's half width is 800 * 0.9 / 2 = 360 pixels, so x 760 lies exactly on the rim: -(760
    // - 400) / 360 = -1.
    EXPECT_EQ(D3DXVECTOR3(-1, 0, 0), ball->ProjectToBall(760, 300));
    // This point is already outside the ball: x is 300 / 360 = 0.833 and y is 200 / 270 = 0.741,
    // whose squares add up to about 1.24, so it is moved onto the rim.
    EXPECT_EQ(Projected(800, 600, 0.9f, 100, 500), ball->ProjectToBall(100, 500));

    const D3DXVECTOR3 far = ball->ProjectToBall(-30000, 20000);
    EXPECT_EQ(Projected(800, 600, 0.9f, -30000, 20000), far);
    EXPECT_EQ(0.0f, far.z);
    EXPECT_NEAR(1.0f, D3DXVec3Length(&far), 1e-6f);

    // An odd width keeps the centre on a whole pixel: 400, not 400.5.
    ball->SetBallExtent(801, 600, 0.9f);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1), ball->ProjectToBall(400, 300));
    EXPECT_EQ(Projected(801, 600, 0.9f, 700, 300), ball->ProjectToBall(700, 300));
    // One pixel right of the centre already gives a negative x, which shows both the flip and
    // where the centre lies.
    EXPECT_LT(ball->ProjectToBall(401, 300).x, 0.0f);
}

TEST_F(TrackballWindow, ACentreToRimDragIsAHalfTurnAboutTheBallsY)
{
    Press(Left, 400, 300);
    EXPECT_EQ(UINT(WM_LBUTTONDOWN), lastMessage);
    EXPECT_TRUE(lastAnswer);
    EXPECT_TRUE(ball->dragging);
    EXPECT_TRUE(D3DXQuaternionIsIdentity(&ball->currentRotation)) << "a press turns nothing";

    Move(760, 300);
    EXPECT_TRUE(lastAnswer);
    // From (0, 0, 1) to (-1, 0, 0) the cross product is (0, -1, 0) and the dot product 0. A
    // quaternion holds half the angle, so a quarter of the ball dragged turns the scene by 180
    // degrees.
    EXPECT_EQ(D3DXQUATERNION(0, -1, 0, 0), ball->currentRotation);
    EXPECT_EQ(D3DXVECTOR3(-1, 0, 0), ball->dragCurrentPoint);
    const D3DXMATRIX halfTurn(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    EXPECT_EQ(halfTurn, *ball->BuildRotationMatrix());
    // The matrix returned is the ball's own member, not a copy.
    EXPECT_EQ(&ball->rotationMatrix, ball->BuildRotationMatrix());
    EXPECT_TRUE(D3DXQuaternionIsIdentity(&ball->dragStartRotation)) << "not committed before the release";

    Release(Left, 760, 300);
    EXPECT_FALSE(ball->dragging);
    EXPECT_EQ(D3DXQUATERNION(0, -1, 0, 0), ball->dragStartRotation);
    EXPECT_EQ(0, ball->lastMouseX) << "rotation moves leave the pan position alone";
    EXPECT_TRUE(D3DXMatrixIsIdentity(ball->PanZoomMatrix()));
}

TEST_F(TrackballWindow, DragsComposeFromTheRotationInForce)
{
    Press(Left, 400, 300);
    Move(500, 250);
    Move(520, 260);  // each move starts again from the drag's start
    Release(Left, 520, 260);
    const D3DXVECTOR3 start = Projected(800, 600, 0.9f, 400, 300);
    // Only the final position counts; the stop at (500, 250) leaves no trace. The arc is about
    // (0.148, -0.333, 0, 0.931).
    const D3DXQUATERNION first = Turned(D3DXQUATERNION(0, 0, 0, 1), start, Projected(800, 600, 0.9f, 520, 260));
    ExpectNear(first, ball->currentRotation);

    // A press and release without a move commits the same rotation.
    const D3DXQUATERNION before = ball->currentRotation;
    Press(Left, 123, 456);
    Release(Left, 123, 456);
    EXPECT_EQ(before, ball->currentRotation);
    EXPECT_EQ(before, ball->dragStartRotation);

    Press(Left, 300, 200);
    Move(350, 420);
    // The second drag is composed onto the first one's committed result, not onto the identity.
    ExpectNear(Turned(first, Projected(800, 600, 0.9f, 300, 200), Projected(800, 600, 0.9f, 350, 420)),
               ball->currentRotation);
    Release(Left, 350, 420);
}

TEST_F(TrackballWindow, PansAndZoomsByTheWindowFractionMoved)
{
    Press(Right, 400, 300);
    EXPECT_TRUE(lastAnswer);
    EXPECT_EQ(400, ball->lastMouseX);
    Move(410, 300);
    // Written in the same order of single precision operations as the result, so that exact
    // equality can hold; the next line gives the plain value, 2 * 10 / 800.
    EXPECT_EQ(-2.0f * (-10.0f * 1.0f / 800.0f), ball->panZoomTranslation._41);
    EXPECT_FLOAT_EQ(0.025f, ball->panZoomTranslation._41);
    EXPECT_EQ(0.0f, ball->panZoomTranslation._42);
    EXPECT_EQ(0.0f, ball->panZoomTranslation._43);
    // Each pan move stores its position, so the next step is measured from here and not from the
    // press.
    EXPECT_EQ(410, ball->lastMouseX);
    Release(Right, 410, 300);
    EXPECT_EQ(UINT(WM_RBUTTONUP), lastMessage);
    EXPECT_FALSE(lastAnswer);

    Press(Middle, 400, 300);
    Move(400, 290);
    // Ten pixels up out of a height of 600, times 5, is about 0.0833 along z.
    const float zoom = 5.0f * (10.0f * 1.0f / 600.0f);
    EXPECT_EQ(zoom, ball->panZoomStep._43);
    EXPECT_NEAR(0.0833333f, ball->panZoomTranslation._43, 1e-6f);
    EXPECT_FLOAT_EQ(0.025f, ball->panZoomTranslation._41) << "steps accumulate";
    Release(Middle, 400, 290);
    EXPECT_FALSE(lastAnswer);

    // A larger pan radius scales the step; moving up pans towards +y.
    ball->SetPanRadius(4.0f);
    // The press stores its own position first; without that, the next step would also include the
    // jump from the zoom's last position.
    Press(Right, 100, 100);
    Move(100, 70);
    // 30 pixels * 4 / 600 = 0.2, doubled to 0.4. This reads the single step, as the translation
    // holds the sum of all steps.
    EXPECT_EQ(2.0f * (30.0f * 4.0f / 600.0f), ball->panZoomStep._42);
    Release(Right, 100, 70);
    EXPECT_EQ(ball->PanZoomMatrix(), &ball->panZoomTranslation);
    EXPECT_TRUE(D3DXQuaternionIsIdentity(&ball->currentRotation));
}

TEST_F(TrackballWindow, LeftBeatsRightAndRightBeatsMiddle)
{
    Press(Right, 400, 300);
    Press(Left, 400, 300);
    Move(500, 300);
    EXPECT_TRUE(D3DXMatrixIsIdentity(ball->PanZoomMatrix())) << "with the left button held a move only rotates";
    EXPECT_FALSE(D3DXQuaternionIsIdentity(&ball->currentRotation));
    // Both buttons are let go because the key state belongs to the platform: one left down would
    // show up in the flags of later moves.
    Release(Left, 500, 300);
    Release(Right, 500, 300);

    ball->ResetState();
    Press(Middle, 400, 300);
    Press(Right, 400, 300);
    Move(440, 330);
    // 40 pixels right is 2 * 40 / 800 = 0.1 along x; 30 pixels down is 2 * 30 / 600 = 0.1 towards
    // -y.
    EXPECT_EQ(-2.0f * (-40.0f / 800.0f), ball->panZoomTranslation._41);
    EXPECT_EQ(2.0f * (-30.0f / 600.0f), ball->panZoomTranslation._42);
    EXPECT_EQ(0.0f, ball->panZoomTranslation._43) << "with the right button held a move pans, not zooms";
    Release(Right, 440, 330);
    Release(Middle, 440, 330);
}

TEST_F(TrackballWindow, MovesWithoutButtonsAndOtherMessages)
{
    const CVirtualTrackball before = *ball;
    Move(300, 200);
    EXPECT_EQ(UINT(WM_MOUSEMOVE), lastMessage);
    // The answer is TRUE for a move even when it has no effect.
    EXPECT_TRUE(lastAnswer);
    // A move with no button changes nothing.
    EXPECT_EQ(before.panZoomTranslation, ball->panZoomTranslation);
    EXPECT_EQ(before.panZoomStep, ball->panZoomStep);
    EXPECT_EQ(before.currentRotation, ball->currentRotation);
    EXPECT_EQ(before.dragCurrentPoint, ball->dragCurrentPoint);
    EXPECT_EQ(before.lastMouseX, ball->lastMouseX);
    EXPECT_EQ(before.lastMouseY, ball->lastMouseY);

    // Called directly: the window class lacks CS_DBLCLKS, so the platform never makes double
    // clicks for it, and Forward does not pass key messages on.
    EXPECT_FALSE(ball->HandleMouseMessage(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, 0));
    EXPECT_FALSE(ball->HandleMouseMessage(hwnd, WM_RBUTTONDBLCLK, MK_RBUTTON, 0));
    EXPECT_FALSE(ball->HandleMouseMessage(hwnd, WM_MBUTTONUP, 0, 0));
    EXPECT_FALSE(ball->HandleMouseMessage(hwnd, WM_KEYDOWN, 'A', 0));
    EXPECT_FALSE(ball->dragging);

    // Positions left of and above the client area arrive as negative words.
    ball->HandleMouseMessage(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(static_cast<WORD>(-5), static_cast<WORD>(-7)));
    EXPECT_EQ(-5, ball->lastMouseX);
    EXPECT_EQ(-7, ball->lastMouseY);
}

TEST_F(TrackballWindow, AReleaseThatNeverArrivesLeavesTheDragOpen)
{
    Press(Left, 400, 300);
    Move(760, 300);
    Release(Left, 760, 300);
    const D3DXQUATERNION committed = ball->currentRotation;

    Press(Left, 400, 300);
    Move(400, 100);
    // Cleared so that any mouse message still reaching the window would be seen.
    lastMessage = 0;
    Release(Left, 900, 100);  // outside the window, which holds no capture
    EXPECT_EQ(0u, lastMessage) << "the release is lost";
    EXPECT_TRUE(ball->dragging);
    // Moves change only currentRotation; dragStartRotation waits for a release, so the lost drag
    // leaves it at the committed half turn.
    EXPECT_EQ(committed, ball->dragStartRotation);

    // The next press starts over from the rotation before the lost drag.
    Press(Left, 200, 300);
    Move(250, 350);
    ExpectNear(Turned(committed, Projected(800, 600, 0.9f, 200, 300), Projected(800, 600, 0.9f, 250, 350)),
               ball->currentRotation);
    Release(Left, 250, 350);
}

TEST_F(TrackballWindow, ResetStateForgetsEveryTurnAndPan)
{
    Press(Left, 400, 300);
    Move(600, 400);
    Release(Left, 600, 400);
    Press(Right, 100, 100);
    Move(150, 130);
    // The reset thus happens with a drag open and a pan under way.
    Press(Left, 100, 100);  // left down while the right button is held
    ball->ResetState();

    EXPECT_TRUE(D3DXMatrixIsIdentity(ball->BuildRotationMatrix()));
    EXPECT_TRUE(D3DXMatrixIsIdentity(ball->PanZoomMatrix()));
    EXPECT_TRUE(D3DXMatrixIsIdentity(&ball->panZoomStep));
    EXPECT_TRUE(D3DXQuaternionIsIdentity(&ball->dragStartRotation));
    EXPECT_FALSE(ball->dragging);
    // Not the 0.9 a new ball starts with.
    EXPECT_EQ(1.0f, ball->ballRadius);
    EXPECT_EQ(1.0f, ball->panRadius);
    EXPECT_EQ(800, ball->windowWidth) << "the extent stays";
    // Left by the last pan move; neither the left press at 100 nor the reset changes it.
    EXPECT_EQ(150, ball->lastMouseX);
    // Projected at the press, when the radius was still 0.9, and not worked out again by the
    // reset.
    EXPECT_EQ(Projected(800, 600, 0.9f, 100, 100), ball->dragStartPoint);

    // Until the owner sets the extent again the ball spans the whole window.
    EXPECT_EQ(D3DXVECTOR3(-1, 0, 0), ball->ProjectToBall(800, 300));
    Release(Left, 100, 100);
    Release(Right, 100, 100);
}

}  // namespace
