// Measuring units: conversion factors (units per inch) and unit symbols, indexed by EUnitType.
// Index 7 holds the angle unit (degrees). A negative unit type means "no unit" (factor 1.0).
#pragma once

enum EUnitType : int {
    kUnitInches = 0,
    kUnitFeet = 1,
    kUnitDecimalInches = 2, // inches shown with decimal ticks
    kUnitMillimeters = 3,
    kUnitCentimeters = 4,
    kUnitMeters = 5,
    kUnitPoints = 6,
    kUnitDegrees = 7,
};

class AUnits
{
  public:
    static constexpr int kTableSize = 13;
    // Units per inch (degrees per degree for index 7); entries past 7 are 1.0.
    static double s_ConversionFactors[kTableSize];
    // Symbols appended to displayed values; entries past 7 are empty.
    static const char* s_UnitSymbols[kTableSize];

    // Restores the tables to their built-in values.
    static void initialize();
    // The factor of a unit; 1.0 for a negative or unknown unit.
    static double factor(int unit);
    // The symbol of a unit; "" for a negative or unknown unit.
    static const char* symbol(int unit);
    // value (inches) in the unit, and back.
    static double fromInches(double inches, int unit) { return inches * factor(unit); }
    static double toInches(double value, int unit) { return value / factor(unit); }
};
