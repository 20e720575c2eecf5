// The world's arrival cut-scene as the game view would play it, in the road
// test's child: the child answers the camera capture and calls the
// cinematic client's update every tick until it reports the end.
#pragma once

#include <map>
#include <string>

// Once the root frame exists, before the game connection.
void CineWatchStart();
// The cut-scene ended and its subtitle decoded.
bool CineWatchDone();
// "cine.*" facts through `fact`.
void CineWatchFacts(void (*fact)(const std::string& key, const std::string& value));

using CineFacts = std::map<std::string, std::string>;
// The clean world's cut-scene (tests/peers/tqpeer/scripts/cinemsg.py) played
// out and handed everything back; `game` is the world's game.txt.
void ExpectTheWorldsCutScene(const CineFacts& facts, const CineFacts& game, const std::string& log);
