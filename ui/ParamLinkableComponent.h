#pragma once

class ObjectWithParamArray;

// Carried by every control that can be bound to a parameter. When paramOwner is set, the control may be re-pointed
// at any parameter of that owner (its parameter menu lists them) and takes its parameter's name on every refresh.
class ParamLinkableComponent
{
public:
    ObjectWithParamArray* paramOwner = nullptr;
};
