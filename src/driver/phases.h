// The run phases, each called once and in this order by the entry. A phase
// returns only when it has succeeded; every failure ends the run through
// SysMgr_Quit.
#pragma once

void Epilogue();
