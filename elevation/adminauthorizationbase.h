#ifndef ADMINAUTHORIZATIONBASE_H
#define ADMINAUTHORIZATIONBASE_H

// The authorised state behind AdminAuthorization, without a meta-object.
class AdminAuthorizationBase
{
public:
    virtual ~AdminAuthorizationBase() = default;
    virtual bool authorize() = 0;

    bool isAuthorized() const { return m_authorized; }
    void setAuthorized() { m_authorized = true; }

private:
    bool m_authorized = false;
};

#endif // ADMINAUTHORIZATIONBASE_H
