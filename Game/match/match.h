// The match: its settings, its state, the table scene, the mallets and the puck, the
// computer opponent and the rules around a point (goals, shot clock, face-off, end).
// Sides are 0 = SILVER (defends z = -118) and 1 = GOLD (defends z = 118) in every
// per-side array. Positions are table units, speeds table units per second.
#pragma once

#include <windows.h>
#include <d3dx8math.h>

// How a side is steered.
constexpr int CONTROL_KEYBOARD = 0;
constexpr int CONTROL_MOUSE = 1;

// The pending goal.
constexpr int GOALEVENT_NONE = 0;
constexpr int GOALEVENT_SILVER = 1;
constexpr int GOALEVENT_GOLD = 2;

// Element ids of the match screen.
constexpr int ELEMENT_SILVER_LABEL = 10;
constexpr int ELEMENT_SILVER_SCORE = 11;
constexpr int ELEMENT_GOLD_LABEL = 20;
constexpr int ELEMENT_GOLD_SCORE = 21;
constexpr int ELEMENT_LOGO = 23;
constexpr int ELEMENT_GOAL_TEXT = 30;
constexpr int ELEMENT_SHOT_CLOCK = 31;
constexpr int ELEMENT_PEER_LEFT = 37;

// Match settings: written by the details screens, kept from one match to the next.
extern int g_nPlayTo;           // goals needed to win, 1..21
extern int g_nNumPlayers;       // 1: the computer plays GOLD; 2: two people
extern int g_nDifficulty;       // the computer's level, 1..10
extern int g_nControl[2];       // CONTROL_KEYBOARD or CONTROL_MOUSE per side
extern int g_bComputerPlayer[2];
extern float g_fReactionTime[2];  // seconds between two decisions of the computer
extern float g_fHitBonus[2];      // speed added to the puck on each hit by that side
extern int g_nPuckHalf;           // half the shot clock times: 0 z < 0, 1 otherwise

// Match state.
extern float g_fMatchTime;   // time since the match screen was entered
extern BYTE g_bViewFlipped;  // the camera looks from GOLD's end (R key)
extern int g_nScore[2];
extern int g_nGoalEvent;     // GOALEVENT_*: a goal waits for its face-off
extern float g_fGoalTimer;   // time left until that face-off
extern float g_fShotClock;   // time the puck has spent in its half, 0..10
extern float g_fPuckSpeed;   // 0..720
extern D3DXVECTOR3 g_vPuckDir;   // unit length with y 0, zero at a face-off
extern D3DXVECTOR3 g_vPuckPrev;  // the puck before the current step
extern D3DXVECTOR3 g_vMalletAnchor[2];  // the hit speed grows with the distance from it
// Direction keys held, [key][side]: 0 forward (z+), 1 back (z-), 2 left (x-),
// 3 right (x+), 4 any of them.
extern BYTE g_bMalletKey[5][2];
extern float g_fComputerTimer[2];  // time since the computer side's last decision

// Scene-object indices (10000 when the object could not be made).
extern int g_nTableObject;
extern int g_nMalletObject[2];
extern int g_nPuckObject;
extern int g_nRoomObject[6];
extern int g_nShadowObject[3];  // under mallet 0, mallet 1 and the puck
extern D3DXVECTOR3 g_vMalletStart[2];
extern D3DXVECTOR3 g_vPuckStart;

// The screen.
void MatchInit();
void MatchFrame(float dt);
void MatchMessage(UINT code);
void MatchIdle();  // called on every pass of the message loop; empty
void ApplyMatchSettings();
void LoadMatchScene();
void ResetMatchTime();

// Mallets and puck.
void PressMalletKey(int key, int bForced);
void ReleaseMalletKey(int key, int bForced);
int AnyMalletKeyDown(int side);
void MoveMallets();
void MovePuck();
int MalletTouchesPuck(int objectA, int objectB);
void MalletHitsPuck(int side);
void PuckHitsWall(int wall);  // 0 GOLD's end, 1 SILVER's end, 2 left side, 3 right side

// Vector helpers, shared with the scene engine. A zero vector has no direction:
// VectorNormalize then leaves out as it was.
float VectorLengthSq(const D3DXVECTOR3& v);
float VectorLength(const D3DXVECTOR3& v);
void VectorNormalize(D3DXVECTOR3& out, const D3DXVECTOR3& v);

// The computer opponent.
void UpdateComputerPlayer();
void ComputerPressKey(int key, int bForced);
void ComputerReleaseKey(int key, int bForced);

// The rules around a point.
void StepMatch(float dt);
void ScoreGoal(int side);  // side 0: SILVER scores, 1: GOLD scores
void UpdateShotClock();
void FaceOff();
void PlaceBlobShadows(int bForce);
