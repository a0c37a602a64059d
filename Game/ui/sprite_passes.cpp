// The element passes, the hit test and the cursor sprites.
#include "ui/sprite_passes.h"

#include "app/gameapp.h"
#include "ui/screens.h"

namespace {

// Hidden elements fail here, yet they still hold a device and so still count in BuiltElements.
bool Drawable(const CSprite* s) { return s && s->m_pDevice && s->m_bVisible; }

bool UnderMouse(const CSprite* s) {
  // Being clickable is tested but being visible is not, so a hidden clickable element with a
  // device can still be hit.
  return s && s->m_pDevice && s->m_bClickable && s->m_rcScreen.left <= g_nMouseX && g_nMouseX <= s->m_rcScreen.right &&
         s->m_rcScreen.top <= g_nMouseY && g_nMouseY <= s->m_rcScreen.bottom;
}

// How many screen elements hold a device: a pass in id order is done once it has met them
// all, as an element without a device is neither drawn nor hit.
int BuiltElements() {
  // The global count includes cursor sprites, which the element passes never meet; left in, they
  // would keep a pass from reaching zero early. With 12 built sprites and both cursors built, the
  // result is 10.
  int n = g_nBuiltSprites;
  for (const CSprite* c : g_GameApp.m_apCursorSprites)
    if (c && c->m_pDevice) --n;
  return n;
}

}  // namespace

void HideAllSprites() {
  for (CSprite* s : g_GameApp.m_apSprites) {
    if (!s) continue;
    // The object stays in its slot after the release, so the array's pointers remain usable.
    s->Release();
    s->m_bVisible = 0;
  }
}

void CGameApp::DrawSprites2D() {
  CSprite* first = nullptr;
  int left = BuiltElements();
  for (CSprite* s : m_apSprites) {
    if (left <= 0) break;
    // Counted before the visibility test, because a hidden element is part of the total too. With
    // built elements at ids 0, 5 and 9, the loop ends on reaching id 10.
    if (s && s->m_pDevice) --left;
    if (!Drawable(s)) continue;
    if (!first) {
      // The first drawable element opens the batch and is kept so that the same one closes it;
      // with none, no batch is opened.
      first = s;
      s->BeginBatch();
    }
    // An element whose buffer could not be made has nothing to draw.
    if (s->m_nTriangles && s->m_pVB) s->DrawBatched();
  }
  if (first) first->EndBatch();
}

void CGameApp::DrawSprites3D() {
  bool any = false;
  int left = BuiltElements();
  for (CSprite* s : m_apSprites) {
    if (left <= 0) break;
    if (!s || !s->m_pDevice) continue;
    --left;
    if (!s->m_b3D || !s->m_bVisible3D) continue;
    if (!any) {
      any = true;
      // Forgets the texture remembered from an earlier pass, so that this pass starts with no
      // assumption about stage 0.
      g_pBatchTexture = nullptr;
      SetBlendMode(m_pDevice, &m_DeviceCaps, BLEND_ALPHA);
    }
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, s->m_vPos.x, s->m_vPos.y, s->m_vPos.z);
    // The translation matrix has ones on its diagonal, so overwriting them yields a uniform scale
    // followed by the move.
    world._11 = world._22 = world._33 = s->m_fScale;
    if (s->m_fRotX != 0.0f || s->m_fRotZ != 0.0f) {
      D3DXMATRIX rz, rx, ry;
      D3DXMatrixRotationZ(&rz, s->m_fRotZ);
      D3DXMatrixRotationX(&rx, s->m_fRotX);
      D3DXMatrixRotationY(&ry, s->m_fRotY);
      // Row-vector order: the text turns about Z, then X, then Y around its own origin, and is
      // then scaled and moved.
      world = rz * rx * ry * world;
    } else if (s->m_fRotY != 0.0f) {
      D3DXMATRIX ry;
      D3DXMatrixRotationY(&ry, s->m_fRotY);
      world = ry * world;
    }
    m_pDevice->SetTransform(D3DTS_WORLD, &world);
    if (s->m_nTriangles && s->m_pVB) s->Draw3D();
  }
  if (any) SetBlendMode(m_pDevice, &m_DeviceCaps, BLEND_OFF);
}

void DrawAllSprites() {
  int left = BuiltElements();
  for (CSprite* s : g_GameApp.m_apSprites) {
    if (left <= 0) break;
    if (s && s->m_pDevice) --left;
    if (Drawable(s) && s->m_pVB) s->Draw();
  }
}

void ShowPictureEx(const char* file, bool shared) { MakeFullScreenPicture(SpriteById(0), file, shared); }

void ShowPicture(const char* file) { ShowPictureEx(file, false); }

// The high bit means down at this moment; the mask drops the low bit, which can report an earlier
// press.
bool IsKeyDown(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

ElementId SpriteUnderMouse() {
  int left = BuiltElements();
  for (int id = 0; id < MAX_SPRITES && left > 0; ++id) {
    const CSprite* s = g_GameApp.m_apSprites[id];
    if (s && s->m_pDevice) --left;
    if (UnderMouse(s)) return ElementId(id);
  }
  return ElementId(MAX_SPRITES);
}

int SpritesUnderMouse(ElementId* ids, int max) {
  int count = 0;
  int left = BuiltElements();
  // A max of zero or less returns 0 without touching ids.
  for (int id = 0; id < MAX_SPRITES && count < max && left > 0; ++id) {
    const CSprite* s = g_GameApp.m_apSprites[id];
    if (s && s->m_pDevice) --left;
    if (UnderMouse(s)) ids[count++] = ElementId(id);
  }
  return count;
}

void CGameApp::LoadCursors() {
  static const char* const kFiles[2] = {"interface\\cursor.tga", "interface\\cursor2.tga"};
  // The top field holds the larger y, as SetSourceRect expects.
  const RECT source = {0, 32, 32, 0};
  for (int i = 0; i < 2; ++i) {
    CSprite* s = m_apCursorSprites[i];
    if (!s) continue;
    s->InitImage(m_pDevice, &m_DeviceCaps, kFiles[i], false, &source, 32, 32, false, i == 0);
    s->SetPosition(float(g_nMouseX), float(g_nMouseY));
  }
}

void SelectCursor(int n) {
  if (n < 0 || n > 1) return;
  CSprite** cursors = g_GameApp.m_apCursorSprites;
  const int current = g_GameApp.m_nCurrentCursor;
  // Hiding comes before showing, so choosing the cursor that is already current leaves it visible.
  if (current >= 0 && current < 2 && cursors[current]) cursors[current]->m_bVisible = 0;
  g_GameApp.m_nCurrentCursor = n;
  if (cursors[n]) cursors[n]->m_bVisible = 1;
}
